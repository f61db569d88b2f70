/*
 * Turns a caught exception into a report and appends text to a log file, moving to a fallback
 * folder when the first file can't be written. The two jobs are separate: failure_report builds
 * text from the exception's type, message and stack, while the append functions store whatever
 * text they are given. Those swallow their own exceptions, so they can be called while another
 * failure is being handled. The path that a write returns is what crash_text takes to name the
 * log.
 */
#include "error_log.h"
#include "long_path.h"

#include "base_dir.h"
#include "defaults.h"
#include "errors.h"
#include "stack_trace.h"
#include "system_error_text.h"
#include "text.h"

#include <cstdio>
#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace tallemor {

namespace {

std::string type_name_of(const std::type_info& type) {
#if defined(__GNUG__)
  int status = 0;
  // __cxa_demangle allocates the name with malloc, so std::free must release it.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  if (status == 0 && demangled) {
    return demangled.get();
  }
#endif
  return type.name();
}

void append_trace(std::string& report, const std::vector<std::string>& frames, const char* heading) {
  if (frames.empty()) {
    return;
  }
  report += heading;
  report += '\n';
  for (const auto& frame : frames) {
    report += "  ";
    report += frame;
    report += '\n';
  }
}

}  // namespace

namespace {

bool append_to(const std::filesystem::path& log_file, const std::string& entry) {
#ifdef _WIN32
  FILE* raw = _wfopen(long_path(log_file).c_str(), L"ab");
#else
  FILE* raw = std::fopen(log_file.c_str(), "ab");
#endif
  if (raw == nullptr) return false;
  std::unique_ptr<FILE, decltype(&std::fclose)> file(raw, &std::fclose);
  return std::fwrite(entry.data(), 1, entry.size(), file.get()) == entry.size();
}

}  // namespace

std::filesystem::path _append_error_log_to(const std::filesystem::path& log_file, const std::string& text) noexcept {
  try {
    std::string entry = to_valid_utf8(text);
    // Trailing white space is cut first, so each entry ends in exactly one line break.
    entry = rtrim_whitespace(entry);
    entry += '\n';
    if (append_to(log_file, entry)) return log_file;
    const auto folder = fallback_log_folder();
    if (folder.empty()) return {};
    // A folder that can't be made needs no handling here: the open below then fails and an empty
    // path is returned.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto elsewhere = folder / log_file.filename();
    if (append_to(elsewhere, entry)) return elsewhere;
  } catch (...) {
    // The log never reports its own failures.
  }
  return {};
}

void _append_error_log(const std::string& text) noexcept {
  try {
    _append_error_log_to(BASE_DIR() / LAUNCHER_ERROR_LOG, text);
  } catch (...) {
  }
}

std::string crash_text(const std::filesystem::path& written_log, const std::filesystem::path& usual_log) {
  if (written_log.empty() || written_log == usual_log) return "Launcher crashed. See launcher_error.log.";
  return "Launcher crashed. See " + path_to_utf8(written_log) + ".";
}

std::string failure_report(const std::exception_ptr& failure) {
  std::string report;
  try {
    // Rethrowing lets the handlers pick by type. Error comes first because it is also a
    // std::exception and brings the trace of its throw site; the others get a trace taken here.
    // `failure` must not be null.
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    report = type_name_of(typeid(error)) + ": " + error.what() + "\n";
    append_trace(report, error.stack_trace(), "Stack trace (where it was raised):");
  } catch (const std::exception& error) {
    report = type_name_of(typeid(error)) + ": " + failure_text(error) + "\n";
    append_trace(report, capture_stack_trace(2), "Stack trace (where it was handled):");
  } catch (...) {
    report = "unknown exception\n";
    append_trace(report, capture_stack_trace(2), "Stack trace (where it was handled):");
  }
  return report;
}

std::string current_failure_report() { return failure_report(std::current_exception()); }

}  // namespace tallemor
