#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace tallemor {

// Appends one entry to BASE_DIR / "launcher_error.log". Never fails.
void _append_error_log(const std::string& text) noexcept;

// Same, to an explicit log file.
void _append_error_log_to(const std::filesystem::path& log_file, const std::string& text) noexcept;

// The full report of a caught failure: its type, message and stack trace.
std::string failure_report(const std::exception_ptr& failure);

// failure_report of the exception currently being handled; call inside a catch.
std::string current_failure_report();

}  // namespace tallemor
