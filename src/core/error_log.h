#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace tallemor {

// Appends one entry to BASE_DIR / "launcher_error.log". Never fails.
void _append_error_log(const std::string& text) noexcept;

// Same, to an explicit log file; where that can't be written (the launcher's
// folder is read-only for this player) to the file of the same name in
// fallback_log_folder(). Returns the file written, empty if neither could be.
std::filesystem::path _append_error_log_to(const std::filesystem::path& log_file, const std::string& text) noexcept;

// Where the log goes when the launcher's own folder takes no new file:
// %LOCALAPPDATA%\Tallemor Launcher on Windows, $XDG_STATE_HOME (or
// ~/.local/state)/tallemor-launcher elsewhere (one implementation per platform).
std::filesystem::path fallback_log_folder();

// "Launcher crashed. See launcher_error.log.", naming the log's full path
// when it went elsewhere than `usual_log`.
std::string crash_text(const std::filesystem::path& written_log, const std::filesystem::path& usual_log);

// The full report of a caught failure: its type, message and stack trace.
std::string failure_report(const std::exception_ptr& failure);

// failure_report of the exception currently being handled; call inside a catch.
std::string current_failure_report();

}  // namespace tallemor
