#include "update_check.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "archive_download.h"
#include "defaults.h"
#include "errors.h"
#include "flush_to_disk.h"
#include "install_paths.h"
#include "installation_lock.h"
#include "installed_files.h"
#include "properties.h"
#include "ranged_update.h"
#include "remote_access.h"
#include "safe_extract.h"
#include "signed_update.h"
#include "text.h"
#include "set_aside.h"
#include "system_error_text.h"
#include "update_leftovers.h"
#include "write_probe.h"
#include "version_files.h"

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

}  // namespace

std::string repair_text(const FileTally& tally) {
  if (tally.written == 0) return "All " + std::to_string(tally.in_archive) + " game files are intact.";
  return "Repaired " + std::to_string(tally.written) + " of " + std::to_string(tally.in_archive) + " game files.";
}

UpdateResult check_and_apply_update(const std::filesystem::path& base_dir, const UpdateProgress* progress,
                                    const UpdateSeams& seams, const UpdatePreferences& preferences) {
  return update_installation(base_dir, UpdateMode::Update, progress, seams, preferences);
}

UpdateResult update_installation(const std::filesystem::path& base_dir, UpdateMode mode,
                                 const UpdateProgress* progress, const UpdateSeams& seams,
                                 const UpdatePreferences& preferences, FileTally* tally) {
  const FileReplacer& replace_file = seams.replace_file;
  const FileFlusher& flush = seams.flush ? seams.flush : FileFlusher(flush_to_disk);
  // The step under way, told again once a lost connection is retried; the
  // retries of a read ahead come from its own thread.
  std::mutex step_mutex;
  std::string step;
  auto say = [&](const std::string& text) {
    if (progress == nullptr || !progress->on_text) return;
    {
      std::lock_guard lock(step_mutex);
      step = text;
    }
    progress->on_text(text);
  };
  const std::atomic<bool>* skip = progress != nullptr ? progress->skip : nullptr;
  auto skipped = [&] { return skip != nullptr && skip->load(); };
  const UpdateResult skipped_result{false, "", true};

  const auto config_path = _updater_config_path(base_dir);
  // A repair needs an archive to compare with; an update without one has nothing to do.
  const bool repair = mode == UpdateMode::Repair;
  if (!config_path) {
    say("No updater config found.");
    return {!repair, repair ? "No updater config found." : ""};
  }
  const Properties properties = _load_launcher_properties(base_dir);
  if (properties.empty()) return {false, "Could not read " + std::string(UPDATER_CONFIG_FILE) + "."};
  const auto config_root = config_path->parent_path();

  const std::string version_url = _normalize_dropbox_url(property(properties, "versionFileUrl").value_or(""));
  // An archive key that is present but empty switches updating off; only an
  // absent one falls back to the base address.
  auto archive_property = property(properties, "gameArchiveUrl");
  if (!archive_property) archive_property = property(properties, "baseUrl");
  const std::string archive_url = _normalize_dropbox_url(archive_property.value_or(""));
  if (archive_url.empty()) return {!repair, repair ? "No game archive is configured." : ""};

  TransferPolicy transfer{update_timeout(properties), preferences.download_limit, {}};
  transfer.retry.pause = seams.pause_before_retry;
  if (progress != nullptr && progress->on_text) {
    transfer.retry.on_wait = [&](std::chrono::seconds pause) { progress->on_text(retrying_text(pause)); };
    transfer.retry.on_retry = [&] {
      std::unique_lock lock(step_mutex);
      const std::string text = step;
      lock.unlock();
      progress->on_text(text);
    };
  }
  const auto timeout = transfer.timeout;
  const auto install_root = _resolve_install_paths(base_dir).first;

  say(repair ? REPAIRING_TEXT : "Checking for updates...");

  std::string remote_version;
  std::string version_error;
  if (!version_url.empty()) {
    try {
      remote_version = trim_whitespace(_read_text_from_url(version_url, timeout, skip));
    } catch (const Cancelled&) {
      return skipped_result;
    } catch (const Error& failure) {
      // Connection failures, time-outs, error statuses and addresses the
      // transfer could not use.
      version_error = failure.what();
    } catch (const std::system_error& failure) {
      version_error = failure_text(failure);
    }
  }

  // Whether what is installed is already what was published; read again
  // after waiting for another launcher, which may have installed it.
  auto installed_version_is_current = [&] {
    return _read_version_candidates({
                                        install_root / CLIENT_FOLDER_NAME / "version.txt",
                                        install_root / "version.txt",
                                        config_root / "version.txt",
                                        config_root / UPDATER_VERSION_MARKER,
                                    })
        .contains(remote_version);
  };
  std::string signature;
  auto installed_archive_is_current = [&] {
    const auto archive_marker = config_root / UPDATER_ARCHIVE_MARKER;
    return std::filesystem::exists(archive_marker) && read_trimmed_text(archive_marker) == signature;
  };
  const auto installed_record = config_root / INSTALLED_FILES_RECORD;
  // An installation already current: a glance at the recorded files' sizes and times.
  bool repairing = repair;
  auto up_to_date_at_a_glance = [&] {
    if (repair) return false;
    const bool current = remote_version.empty() ? installed_archive_is_current() : installed_version_is_current();
    if (!current) return false;
    // Without a record that can vouch for them, the files get one content
    // check (nothing travels when all is well), and the record is written.
    const InstalledFiles record = InstalledFiles::load(installed_record);
    if (record.vouches() && record.matches_disk(install_root)) return true;
    repairing = true;
    say(REPAIRING_TEXT);
    return false;
  };
  if (!remote_version.empty()) {
    if (up_to_date_at_a_glance()) {
      say("Launcher is up to date.");
      return {true, ""};
    }
  } else {
    say("Checking Dropbox build...");
    signature = _read_remote_archive_signature(archive_url, timeout, skip);
    if (skipped()) return skipped_result;
    if (signature.empty()) {
      if (!version_url.empty()) {
        return {false, "Could not fetch remote version: " + (version_error.empty() ? "empty version file" : version_error)};
      }
      return {false, "Could not read remote archive metadata."};
    }
    if (up_to_date_at_a_glance()) {
      say("Launcher is up to date.");
      return {true, ""};
    }
  }

  // One update of an installation at a time; a second launcher waits for
  // the first, then finds its work done or does what is left. Where no lock
  // file can be made nothing else can be written either, and the update
  // itself then says what failed.
  std::optional<InstallationLock> installation_lock;
  bool lock_usable = true;
  auto try_lock = [&] {
    try {
      installation_lock = InstallationLock::try_take(install_root);
    } catch (const std::filesystem::filesystem_error&) {
      lock_usable = false;
    }
  };
  std::error_code no_root;
  std::filesystem::create_directories(install_root, no_root);
  try_lock();
  if (!installation_lock && lock_usable) {
    say(WAITING_FOR_OTHER_UPDATE_TEXT);
    do {
      if (skipped()) return skipped_result;
      std::this_thread::sleep_for(LOCK_POLL);
      try_lock();
    } while (!installation_lock && lock_usable);
    if (up_to_date_at_a_glance()) {
      say("Launcher is up to date.");
      return {true, ""};
    }
  }

  // Nothing of an update could land in a folder that takes no new file:
  // one warning, and the game starts with the files it has.
  const auto refused = seams.write_probe ? seams.write_probe(install_root) : new_file_refused(install_root);
  if (refused) return {false, unwritable_folder_message(install_root)};

  // A signed release: only what the listed keys signed is installed.
  std::vector<PublicKey> keys;
  try {
    keys = update_public_keys(property(properties, "updatePublicKey"));
  } catch (const ReleaseRefused& refusal) {
    return {false, std::string("Update download/apply failed: ") + refusal.what()};
  }
  const auto sequence_marker = config_root / UPDATER_SEQUENCE_MARKER;
  std::optional<SignedManifest> release;
  ReleaseGate release_gate;
  if (!keys.empty()) {
    release_gate = [&](const ZipReader& zip) -> const ReleaseManifest* {
      release = check_release(zip, keys, read_applied_sequence(sequence_marker), std::chrono::system_clock::now());
      // Its manifest names the release's version, known before anything is written.
      if (!remote_version.empty() && release->manifest.version != remote_version) {
        throw ReleaseRefused(version_mismatch(release->manifest.version, remote_version));
      }
      // Recorded once verified, before any file of it is written: an update
      // cut short (killed, a file locked, the record's own write refused)
      // must not leave files of this release that its predecessor may
      // replace again. The same release still passes.
      record_applied_sequence(sequence_marker, release->manifest.sequence);
      return &release->manifest;
    };
  }

  if (skipped()) return skipped_result;
  // What a killed update left: a temporary archive of gigabytes, copies beside files.
  remove_update_leftovers(install_root);
  remove_files_set_aside(install_root);

  std::vector<std::string> locked;
  // A repair plans from an empty record, so every file is judged by its content.
  InstalledFiles installed = repair ? InstalledFiles{} : InstalledFiles::load(installed_record);
  std::vector<std::filesystem::path> written;
  std::vector<std::filesystem::path> version_files;
  std::uint64_t file_members = 0;
  ExtractionWatch watch;
  watch.cancel = skip;
  watch.written = &written;
  watch.flush = flush;
  watch.version_files = &version_files;
  watch.lock_retry_pauses = seams.lock_retry_pauses;
  watch.free_space = seams.free_space;
  watch.file_members = &file_members;
  watch.replace_folders = repair;
  auto step_text = [&](const char* text) { return repairing ? REPAIRING_TEXT : text; };
  // The record vouches for files by size and time: it is saved only once they
  // are on disk, and after a failure only when flushing them worked.
  auto save_record_after_failure = [&] {
    try {
      flush(install_root, written);
      installed.save_quietly(installed_record);
    } catch (const std::filesystem::filesystem_error&) {
    }
  };
  // What the transfer received, which the archive marker must name.
  ArchiveIdentity applied;
  try {
    say(step_text("Downloading update from Dropbox..."));
    http::TransferProgress on_download;
    MemberProgress on_member;
    if (progress != nullptr && progress->on_amount) {
      on_download = [&](std::uint64_t received, std::uint64_t total) {
        progress->on_amount(ProgressPhase::Download, received, total);
      };
      on_member = [&](std::uint64_t done, std::uint64_t total) {
        progress->on_amount(ProgressPhase::Extract, done, total);
      };
    }
    // Read in place when the server allows it; only what changed travels.
    bool extracting = false;
    RangedUpdateProgress ranged_progress{on_download,
                                         [&] {
                                           say(step_text("Extracting update files..."));
                                           extracting = true;
                                         },
                                         on_member};
    auto ranged = apply_archive_by_ranges(archive_url, install_root, transfer, installed, ranged_progress, replace_file,
                                          watch, release_gate, &applied);
    if (ranged) {
      locked = std::move(*ranged);
    } else {
      if (extracting) say(step_text("Downloading update from Dropbox..."));
      const auto archive =
          download_archive(archive_url, install_root, transfer, on_download, skip, seams.free_space, &applied);
      say(step_text("Extracting update files..."));
      const ZipReader zip(archive->path());
      const ReleaseManifest* manifest = release_gate ? release_gate(zip) : nullptr;
      const ExtractionPlan plan = plan_extraction(zip, install_root, &installed, manifest, repair, skip);
      locked = extract_planned(zip, plan, &installed, on_member, replace_file, watch);
    }
  } catch (const Cancelled&) {
    // Skipped: each file is whole, old or new; nothing claims the new ones.
    return skipped_result;
  } catch (const Error& failure) {
    // Transfer failures of every kind, error statuses, damaged and refused archives.
    save_record_after_failure();
    return {false, std::string("Update download/apply failed: ") + failure.what()};
  } catch (const std::system_error& failure) {
    save_record_after_failure();
    return {false, "Update download/apply failed: " + failure_text(failure)};
  }
  installed.save_quietly(installed_record);

  const std::string status = remote_version.empty() ? "latest Dropbox build" : remote_version;
  if (!locked.empty()) {
    say("Update incomplete: some files are locked.");
    return {false, locked_files_message(status, locked)};
  }

  // The marker must name what was installed: an archive whose own version
  // file says otherwise (published before the text, or a stale copy from a
  // cache) leaves no marker, so the next check looks again.
  if (!remote_version.empty()) {
    for (const auto& file : version_files) {
      std::string held;
      try {
        held = read_trimmed_text(file);
      } catch (const std::filesystem::filesystem_error&) {
        continue;
      }
      if (held != remote_version) {
        return {false, "Update download/apply failed: " + version_mismatch(held, remote_version)};
      }
    }
  }

  // The two markers are independent: each records what its own kind of check compares.
  if (!remote_version.empty()) {
    write_marker_quietly(config_root / UPDATER_VERSION_MARKER, remote_version);
  } else {
    // A cache may have served another archive than the one the first answer described.
    write_marker_quietly(config_root / UPDATER_ARCHIVE_MARKER, installed_archive_signature(signature, applied));
  }

  if (repairing) {
    // A file written by a first attempt in place and again by the download counts once.
    const std::set<std::filesystem::path> repaired(written.begin(), written.end());
    const FileTally done{file_members, repaired.size()};
    if (tally != nullptr) *tally = done;
    say(repair_text(done));
    return {true, repair_text(done)};
  }
  say("Updated to " + status + ".");
  return {true, "Updated to " + status + "."};
}

}  // namespace tallemor
