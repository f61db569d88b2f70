#include "update_run.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <system_error>
#include <thread>

#include "archive_download.h"
#include "archive_marker.h"
#include "defaults.h"
#include "errors.h"
#include "flush_to_disk.h"
#include "install_paths.h"
#include "set_aside.h"
#include "system_error_text.h"
#include "text.h"
#include "update_leftovers.h"
#include "version_files.h"
#include "write_probe.h"

namespace tallemor {

namespace {

constexpr std::int64_t MIN_UPDATE_TIMEOUT_MS = 5000;
constexpr std::size_t LOCKED_SAMPLE_SIZE = 5;
// How often a launcher waiting for another one's update looks again.
constexpr std::chrono::milliseconds LOCK_POLL{100};

std::optional<std::string> property(const Properties& properties, std::string_view key) {
  auto it = properties.find(key);
  if (it == properties.end()) return std::nullopt;
  return it->second;
}

// Connect and read time-outs together bound every request of the update.
std::chrono::milliseconds update_timeout(const Properties& properties) {
  std::int64_t connect = _to_int(property(properties, "connectTimeout"), DEFAULT_CONNECT_TIMEOUT_MS);
  std::int64_t read = _to_int(property(properties, "readTimeout"), DEFAULT_READ_TIMEOUT_MS);
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  std::int64_t total;
  if (read > 0 && connect > max - read) {
    total = max;
  } else if (read < 0 && connect < min - read) {
    total = min;
  } else {
    total = connect + read;
  }
  return std::chrono::milliseconds(std::max(total, MIN_UPDATE_TIMEOUT_MS));
}

std::string locked_files_message(const std::string& status, const std::vector<std::string>& locked) {
  std::string sample;
  for (std::size_t i = 0; i < std::min(locked.size(), LOCKED_SAMPLE_SIZE); ++i) {
    if (i > 0) sample += ", ";
    sample += locked[i];
  }
  std::string more;
  if (locked.size() > LOCKED_SAMPLE_SIZE) more = " and " + std::to_string(locked.size() - LOCKED_SAMPLE_SIZE) + " more";
  return "Downloaded " + status + ", but " + std::to_string(locked.size()) +
         " file(s) were locked and not replaced. Close the launcher and game client, then try again.\n\nLocked: " +
         sample + more;
}

// What the archive holds is not the version the text announced.
std::string version_mismatch(const std::string& held, const std::string& announced) {
  return "the archive holds version '" + held + "' but the version file says '" + announced + "'";
}

UpdateResult failed(const std::string& why) { return {false, "Update download/apply failed: " + why}; }

}  // namespace

UpdateRun::UpdateRun(std::filesystem::path base_dir, UpdateMode mode, const UpdateProgress* progress,
                     const UpdateSeams& seams, const UpdatePreferences& preferences, FileTally* tally)
    : base_dir_(std::move(base_dir)),
      repair_(mode == UpdateMode::Repair),
      seams_(seams),
      preferences_(preferences),
      tally_(tally),
      flush_(seams.flush ? seams.flush : FileFlusher(flush_to_disk)),
      skip_(progress != nullptr ? progress->skip : nullptr),
      texts_(progress),
      repairing_(repair_) {}

std::optional<UpdateResult> UpdateRun::read_settings() {
  const auto config_path = _updater_config_path(base_dir_);
  // A repair needs an archive to compare with; an update without one has nothing to do.
  if (!config_path) {
    texts_.say("No updater config found.");
    return UpdateResult{!repair_, repair_ ? "No updater config found." : ""};
  }
  properties_ = _load_launcher_properties(base_dir_);
  if (properties_.empty()) return UpdateResult{false, "Could not read " + std::string(UPDATER_CONFIG_FILE) + "."};
  config_root_ = config_path->parent_path();
  installed_record_ = config_root_ / INSTALLED_FILES_RECORD;

  version_url_ = _normalize_dropbox_url(property(properties_, "versionFileUrl").value_or(""));
  // An archive key that is present but empty switches updating off; only an
  // absent one falls back to the base address.
  auto archive_property = property(properties_, "gameArchiveUrl");
  if (!archive_property) archive_property = property(properties_, "baseUrl");
  auto addresses = archive_addresses(archive_property.value_or(""));
  if (addresses.empty()) return UpdateResult{!repair_, repair_ ? "No game archive is configured." : ""};
  hosts_.emplace(std::move(addresses));

  transfer_ = TransferPolicy{update_timeout(properties_), preferences_.download_limit, {}};
  transfer_.retry.pause = seams_.pause_before_retry;
  if (texts_.telling()) {
    transfer_.retry.on_wait = [this](std::chrono::seconds pause) { texts_.tell(retrying_text(pause)); };
    transfer_.retry.on_retry = [this] { texts_.repeat_step(); };
  }
  install_root_ = _resolve_install_paths(base_dir_).first;
  return std::nullopt;
}

std::optional<UpdateResult> UpdateRun::ask_what_is_published() {
  texts_.say(repair_ ? REPAIRING_TEXT : "Checking for updates...");
  if (!version_url_.empty()) {
    try {
      remote_version_ = trim_whitespace(_read_text_from_url(version_url_, transfer_.timeout, skip_));
    } catch (const Cancelled&) {
      return skipped_result();
    } catch (const Error& failure) {
      // Connection failures, time-outs, error statuses and addresses the
      // transfer could not use.
      version_error_ = failure.what();
    } catch (const std::system_error& failure) {
      version_error_ = failure_text(failure);
    }
  }
  if (!remote_version_.empty()) return std::nullopt;
  texts_.say("Checking Dropbox build...");
  // The first host that answers; the update starts from it too.
  do {
    signature_ = _read_remote_archive_signature(hosts_->current(), transfer_.timeout, skip_);
    if (skipped()) return skipped_result();
  } while (signature_.empty() && hosts_->move_on());
  if (!signature_.empty()) return std::nullopt;
  if (!version_url_.empty()) {
    return UpdateResult{false,
                        "Could not fetch remote version: " + (version_error_.empty() ? "empty version file" : version_error_)};
  }
  return UpdateResult{false, "Could not read remote archive metadata."};
}

bool UpdateRun::current_at_a_glance() {
  if (repair_) return false;
  bool current = false;
  if (!remote_version_.empty()) {
    current = _read_version_candidates({
                                           install_root_ / CLIENT_FOLDER_NAME / "version.txt",
                                           install_root_ / "version.txt",
                                           config_root_ / "version.txt",
                                           config_root_ / UPDATER_VERSION_MARKER,
                                       })
                  .contains(remote_version_);
  } else {
    const auto archive_marker = config_root_ / UPDATER_ARCHIVE_MARKER;
    current = std::filesystem::exists(archive_marker) &&
              ArchiveMarker::parse(read_trimmed_text(archive_marker)).names(signature_);
  }
  if (!current) return false;
  // Without a record that can vouch for them, the files get one content
  // check (nothing travels when all is well), and the record is written.
  const InstalledFiles record = InstalledFiles::load(installed_record_);
  if (record.vouches() && record.matches_disk(install_root_)) return true;
  repairing_ = true;
  texts_.say(REPAIRING_TEXT);
  return false;
}

UpdateResult UpdateRun::up_to_date() {
  texts_.say("Launcher is up to date.");
  return {true, ""};
}

std::optional<UpdateResult> UpdateRun::wait_for_lock() {
  // Where no lock file can be made nothing else can be written either, and
  // the update itself then says what failed.
  bool lock_usable = true;
  auto try_lock = [&] {
    try {
      lock_ = InstallationLock::try_take(install_root_);
    } catch (const std::filesystem::filesystem_error&) {
      lock_usable = false;
    }
  };
  std::error_code no_root;
  std::filesystem::create_directories(install_root_, no_root);
  try_lock();
  if (lock_ || !lock_usable) return std::nullopt;
  texts_.say(WAITING_FOR_OTHER_UPDATE_TEXT);
  do {
    if (skipped()) return skipped_result();
    std::this_thread::sleep_for(LOCK_POLL);
    try_lock();
  } while (!lock_ && lock_usable);
  // The other launcher may have installed what is published.
  if (current_at_a_glance()) return up_to_date();
  return std::nullopt;
}

std::optional<UpdateResult> UpdateRun::refuse_unwritable_folder() {
  const auto refused = seams_.write_probe ? seams_.write_probe(install_root_) : new_file_refused(install_root_);
  if (refused) return UpdateResult{false, unwritable_folder_message(install_root_)};
  return std::nullopt;
}

std::optional<UpdateResult> UpdateRun::gate_release() {
  std::vector<PublicKey> keys;
  std::optional<std::string> channel;
  try {
    keys = update_public_keys(property(properties_, "updatePublicKey"));
    channel = update_channel(property(properties_, "updateChannel"));
  } catch (const ReleaseRefused& refusal) {
    return failed(refusal.what());
  }
  // Unsigned, nothing vouches for the channel an archive would name: a test
  // realm must not take whatever is served.
  if (keys.empty() && channel) return failed(std::string(CHANNEL_WITHOUT_KEY_REFUSAL));
  if (keys.empty()) return std::nullopt;
  release_gate_ = [this, keys, channel, sequence_marker = config_root_ / UPDATER_SEQUENCE_MARKER](
                      const ZipReader& zip) -> const SignedManifest* {
    release_ = check_release(zip, keys, read_applied_sequence(sequence_marker), std::chrono::system_clock::now(),
                             channel);
    // Its manifest names the release's version, known before anything is written.
    if (!remote_version_.empty() && release_->manifest.version != remote_version_) {
      throw ReleaseRefused(version_mismatch(release_->manifest.version, remote_version_));
    }
    // Recorded once verified, before any file of it is written: an update
    // cut short (killed, a file locked, the record's own write refused)
    // must not leave files of this release that its predecessor may
    // replace again. The same release still passes.
    record_applied_sequence(sequence_marker, release_->manifest.sequence);
    return &*release_;
  };
  return std::nullopt;
}

void UpdateRun::clear_leftovers() {
  remove_update_leftovers(install_root_);
  remove_files_set_aside(install_root_);
}

const char* UpdateRun::step_text(const char* text) const { return repairing_ ? REPAIRING_TEXT : text; }

ExtractionWatch UpdateRun::extraction_watch() {
  ExtractionWatch watch;
  watch.cancel = skip_;
  watch.written = &written_;
  watch.flush = flush_;
  watch.version_files = &version_files_;
  watch.lock_retry_pauses = seams_.lock_retry_pauses;
  watch.free_space = seams_.free_space;
  watch.file_members = &file_members_;
  watch.replace_folders = repair_;
  return watch;
}

// The record vouches for files by size and time: it is saved only once they
// are on disk, and after a failure only when flushing them worked.
void UpdateRun::save_record_after_failure() {
  try {
    flush_(install_root_, written_);
    installed_.save_quietly(installed_record_);
  } catch (const std::filesystem::filesystem_error&) {
  }
}

void UpdateRun::apply_downloaded(const http::TransferProgress& on_download, const MemberProgress& on_member,
                                 const ExtractionWatch& watch) {
  const auto archive = download_archive(*hosts_, install_root_, transfer_, on_download, skip_, seams_.free_space,
                                        &applied_, [this](const std::string& text) { texts_.tell(text); });
  texts_.say(step_text("Extracting update files..."));
  const ZipReader zip(archive->path());
  const SignedManifest* release = release_gate_ ? release_gate_(zip) : nullptr;
  const ReleaseManifest* manifest = release != nullptr ? &release->manifest : nullptr;
  const ExtractionPlan plan = plan_extraction(zip, install_root_, &installed_, manifest, repair_, skip_);
  locked_ = extract_planned(zip, plan, &installed_, on_member, seams_.replace_file, watch);
}

std::optional<UpdateResult> UpdateRun::apply_archive() {
  // A repair plans from an empty record, so every file is judged by its content.
  installed_ = repair_ ? InstalledFiles{} : InstalledFiles::load(installed_record_);
  const ExtractionWatch watch = extraction_watch();
  try {
    texts_.say(step_text("Downloading update from Dropbox..."));
    http::TransferProgress on_download;
    MemberProgress on_member;
    const UpdateProgress* progress = texts_.progress();
    if (progress != nullptr && progress->on_amount) {
      on_download = [progress](std::uint64_t received, std::uint64_t total) {
        progress->on_amount(ProgressPhase::Download, received, total);
      };
      on_member = [progress](std::uint64_t done, std::uint64_t total) {
        progress->on_amount(ProgressPhase::Extract, done, total);
      };
    }
    // Read in place when the server allows it; only what changed travels.
    bool extracting = false;
    RangedUpdateProgress ranged_progress{on_download,
                                         [&] {
                                           texts_.say(step_text("Extracting update files..."));
                                           extracting = true;
                                         },
                                         on_member, [this](const std::string& text) { texts_.tell(text); }};
    auto ranged = apply_archive_by_ranges(*hosts_, install_root_, transfer_, installed_, ranged_progress,
                                          seams_.replace_file, watch, release_gate_, &applied_);
    if (ranged) {
      locked_ = std::move(*ranged);
      return std::nullopt;
    }
    if (extracting) texts_.say(step_text("Downloading update from Dropbox..."));
    apply_downloaded(on_download, on_member, watch);
  } catch (const Cancelled&) {
    // Skipped: each file is whole, old or new; nothing claims the new ones.
    return skipped_result();
  } catch (const Error& failure) {
    // Transfer failures of every kind, error statuses, damaged and refused archives.
    save_record_after_failure();
    return failed(failure.what());
  } catch (const std::system_error& failure) {
    save_record_after_failure();
    return failed(failure_text(failure));
  }
  return std::nullopt;
}

// The marker must name what was installed: an archive whose own version
// file says otherwise (published before the text, or a stale copy from a
// cache) leaves no marker, so the next check looks again.
std::optional<UpdateResult> UpdateRun::version_file_mismatch() const {
  if (remote_version_.empty()) return std::nullopt;
  for (const auto& file : version_files_) {
    std::string held;
    try {
      held = read_trimmed_text(file);
    } catch (const std::filesystem::filesystem_error&) {
      continue;
    }
    if (held != remote_version_) return failed(version_mismatch(held, remote_version_));
  }
  return std::nullopt;
}

UpdateResult UpdateRun::record_outcome() {
  installed_.save_quietly(installed_record_);
  const std::string status = remote_version_.empty() ? "latest Dropbox build" : remote_version_;
  if (!locked_.empty()) {
    texts_.say("Update incomplete: some files are locked.");
    return {false, locked_files_message(status, locked_)};
  }
  if (auto mismatch = version_file_mismatch()) return *mismatch;

  // The two markers are independent: each records what its own kind of check compares.
  if (!remote_version_.empty()) {
    write_marker_quietly(config_root_ / UPDATER_VERSION_MARKER, remote_version_);
  } else {
    // A cache may have served another archive than the one the first answer described.
    const std::string installed = installed_archive_signature(signature_, applied_);
    const auto archive_marker = config_root_ / UPDATER_ARCHIVE_MARKER;
    if (hosts_->count() == 1) {
      write_marker_quietly(archive_marker, installed);
    } else {
      // Mirrors name one archive each their own way: what they gave for the
      // archive installed is kept, whichever answers the next check.
      ArchiveMarker before;
      try {
        if (std::filesystem::exists(archive_marker)) before = ArchiveMarker::parse(read_trimmed_text(archive_marker));
      } catch (const std::filesystem::filesystem_error&) {
      }
      write_marker_quietly(archive_marker, marker_after(before, installed, applied_.directory).text());
    }
  }

  if (repairing_) {
    // A file written by a first attempt in place and again by the download counts once.
    const std::set<std::filesystem::path> repaired(written_.begin(), written_.end());
    const FileTally done{file_members_, repaired.size()};
    if (tally_ != nullptr) *tally_ = done;
    texts_.say(repair_text(done));
    return {true, repair_text(done)};
  }
  texts_.say("Updated to " + status + ".");
  return {true, "Updated to " + status + "."};
}

}  // namespace tallemor
