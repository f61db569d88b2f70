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

#include "safe_extract.h"  // FileReplacer

namespace tallemor {

struct UpdateResult {
  bool ok = false;
  std::string message;
  // The player skipped the update: nothing was recorded, every file is its
  // old or its new version, and the next check starts afresh.
  bool skipped = false;
};

enum class ProgressPhase { Download, Extract };

// Progress of an update. Called on the thread that runs the update.
struct UpdateProgress {
  // The progress texts ("Checking for updates...", ...).
  std::function<void(const std::string&)> on_text;
  // Amount done: bytes received of the total (0 when unknown) while
  // downloading, members done of all members while extracting.
  std::function<void(ProgressPhase, std::uint64_t done, std::uint64_t total)> on_amount;
  // Set from any thread to skip the update; it then stops within about a
  // second and answers (off, "") with `skipped` set. May be null.
  const std::atomic<bool>* skip = nullptr;
};

// What an update does to the disk that tests replace: `replace_file` moves
// each finished file into place (the default replaces atomically), `flush`
// makes written files durable (the default flushes them to disk), and
// `lock_retry_pauses` are the waits between attempts at a locked file, and
// `free_space` tells a disk's free bytes (the default asks the system).
struct UpdateSeams {
  FileReplacer replace_file;
  FileFlusher flush;
  std::span<const std::chrono::milliseconds> lock_retry_pauses = LOCKED_FILE_PAUSES;
  std::function<std::uint64_t(const std::filesystem::path&)> free_space;
};

// The text shown while another launcher updates the same installation.
inline constexpr const char* WAITING_FOR_OTHER_UPDATE_TEXT =
    "Waiting for another launcher to finish updating this installation...";

UpdateResult check_and_apply_update(const std::filesystem::path& base_dir, const UpdateProgress* progress = nullptr,
                                    const UpdateSeams& seams = {});

std::int64_t _to_int(const std::optional<std::string>& value, std::int64_t fallback);
std::set<std::string> _read_version_candidates(const std::vector<std::filesystem::path>& paths);

}  // namespace tallemor
