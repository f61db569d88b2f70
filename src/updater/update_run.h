#pragma once
// One run of update_installation, its steps in the order they run. Each step
// that can end the run returns how it ended; nothing: go on.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installation_lock.h"
#include "installed_files.h"
#include "properties.h"
#include "ranged_update.h"
#include "release_channel.h"
#include "remote_access.h"
#include "signed_update.h"
#include "step_texts.h"
#include "transfer_policy.h"
#include "update_check.h"

namespace tallemor {

class UpdateRun {
 public:
  UpdateRun(std::filesystem::path base_dir, UpdateMode mode, const UpdateProgress* progress, const UpdateSeams& seams,
            const UpdatePreferences& preferences, FileTally* tally);
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // The installation's properties: where the version and the archive are
  // published, the time-outs, the keys.
  std::optional<UpdateResult> read_settings();
  // The published version text, else the archive's signature (its size and
  // validators), from the server.
  std::optional<UpdateResult> ask_what_is_published();
  // Current, by the version or the archive marker, and every recorded file
  // as the record has it: true. A current installation the record can't
  // vouch for turns the run into a mend of its files.
  bool current_at_a_glance();
  UpdateResult up_to_date();
  // One update of an installation at a time: waits for another launcher's,
  // then judges again.
  std::optional<UpdateResult> wait_for_lock();
  // Nothing of an update could land in a folder that takes no new file.
  std::optional<UpdateResult> refuse_unwritable_folder();
  // With keys configured, only what they signed is installed: the archive is
  // checked (its channel against `updateChannel` included), and its sequence
  // recorded, before any file of it is written.
  std::optional<UpdateResult> gate_release();
  bool skipped() const { return skip_ != nullptr && skip_->load(); }
  static UpdateResult skipped_result() { return {false, "", true}; }
  // What a killed update left: a temporary archive of gigabytes, copies
  // beside files, files set aside.
  void clear_leftovers();
  // Reads the archive in place where the server allows it, else downloads
  // it, and lays it over the installation.
  std::optional<UpdateResult> apply_archive();
  // The record, the locked files, the markers and the closing text.
  UpdateResult record_outcome();

 private:
  ExtractionWatch extraction_watch();
  void apply_downloaded(const http::TransferProgress& on_download, const MemberProgress& on_member,
                        const ExtractionWatch& watch);
  void save_record_after_failure();
  std::optional<UpdateResult> version_file_mismatch() const;
  const char* step_text(const char* text) const;

  const std::filesystem::path base_dir_;
  const bool repair_;
  const UpdateSeams& seams_;
  const UpdatePreferences& preferences_;
  FileTally* tally_;
  const FileFlusher flush_;
  const std::atomic<bool>* skip_;
  StepTexts texts_;

  // Settings.
  Properties properties_;
  std::filesystem::path config_root_;
  std::filesystem::path install_root_;
  std::filesystem::path installed_record_;
  std::string version_url_;
  std::string archive_url_;
  TransferPolicy transfer_;

  // What is published, and how the installation was judged.
  std::string remote_version_;
  std::string version_error_;
  std::string signature_;
  bool repairing_;

  std::optional<InstallationLock> lock_;
  std::optional<SignedManifest> release_;
  ReleaseGate release_gate_;

  // What applying the archive did.
  InstalledFiles installed_;
  std::vector<std::string> locked_;
  std::vector<std::filesystem::path> written_;
  std::vector<std::filesystem::path> version_files_;
  std::uint64_t file_members_ = 0;
  ArchiveIdentity applied_;
};

}  // namespace tallemor
