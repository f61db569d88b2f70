#pragma once
// Brings the installation in line with the published archive.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connection_retry.h"  // RetryPause
#include "safe_extract.h"      // FileReplacer
#include "version_files.h"

namespace tallemor {

struct UpdateResult {
  bool ok = false;
  std::string message;
  // The player skipped the update: nothing was recorded, every file is its
  // old or its new version, and the next check starts afresh.
  bool skipped = false;
};

enum class ProgressPhase { Download, Extract };

// Progress of an update. Called on the thread that runs the update, but for
// the texts of a lost connection read in place, which come from the thread
// fetching ahead.
struct UpdateProgress {
  // The progress texts ("Checking for updates...", "Connection lost,
  // retrying in 2 s...", ...).
  std::function<void(const std::string&)> on_text;
  // Amount done: bytes received of the total (0 when unknown) while
  // downloading, members done of all members while extracting.
  std::function<void(ProgressPhase, std::uint64_t done, std::uint64_t total)> on_amount;
  // Set from any thread to skip the update; it then stops within about a
  // second and answers (off, "") with `skipped` set. May be null.
  const std::atomic<bool>* skip = nullptr;
};

// What an update does to the disk and the clock that tests replace:
// `replace_file` moves each finished file into place (the default replaces
// atomically), `flush` makes written files durable (the default flushes them
// to disk), `lock_retry_pauses` are the waits between attempts at a locked
// file, `free_space` tells a disk's free bytes (the default asks the system),
// `pause_before_retry` waits before a lost connection is tried again (the
// default sleeps, watching the skip), and `write_probe` tells why the
// installation's folder takes no new file (the default, new_file_refused,
// creates one there).
struct UpdateSeams {
  FileReplacer replace_file;
  FileFlusher flush;
  std::span<const std::chrono::milliseconds> lock_retry_pauses = LOCKED_FILE_PAUSES;
  std::function<std::uint64_t(const std::filesystem::path&)> free_space;
  RetryPause pause_before_retry;
  std::function<std::optional<std::string>(const std::filesystem::path&)> write_probe;
};

// The player's choices for updates.
struct UpdatePreferences {
  // Bytes per second the archive may arrive at; 0: no limit.
  std::uint64_t download_limit = 0;
};

// The text shown while another launcher updates the same installation.
inline constexpr const char* WAITING_FOR_OTHER_UPDATE_TEXT =
    "Waiting for another launcher to finish updating this installation...";

// The progress text of a repair, and of the quick look's mend before PLAY.
inline constexpr const char* REPAIRING_TEXT = "Repairing game files...";

// How a run judges the installation.
enum class UpdateMode {
  // A new release is applied; an installation already current gets a quick
  // look instead: each file of the installed-files record is compared with
  // the disk by size and time, and any missing or different is repaired.
  Update,
  // The published archive is applied whatever the versions say, every file
  // judged by its content: the record is not trusted.
  Repair,
};

// The game files a run found and wrote; set only when it reached extraction.
struct FileTally {
  std::uint64_t in_archive = 0;  // file members of the archive
  std::uint64_t written = 0;     // files written because missing or different
};

// A transfer of the archive whose connection drops or stalls is tried again
// after each of RETRY_PAUSES, going on from the bytes received, before the
// update fails.
UpdateResult check_and_apply_update(const std::filesystem::path& base_dir, const UpdateProgress* progress = nullptr,
                                    const UpdateSeams& seams = {}, const UpdatePreferences& preferences = {});

// check_and_apply_update in either mode; a repair (and the quick look's mend)
// ends with the repair's text, see repair_text.
UpdateResult update_installation(const std::filesystem::path& base_dir, UpdateMode mode,
                                 const UpdateProgress* progress = nullptr, const UpdateSeams& seams = {},
                                 const UpdatePreferences& preferences = {}, FileTally* tally = nullptr);

// "All N game files are intact." or "Repaired N of M game files."
std::string repair_text(const FileTally& tally);

std::int64_t _to_int(const std::optional<std::string>& value, std::int64_t fallback);

}  // namespace tallemor
