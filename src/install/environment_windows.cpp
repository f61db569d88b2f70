/*
 * Reads a variable through the wide-character API, converting the name to UTF-16 and the value
 * back to UTF-8.
 */
#include "environment.h"

#include <windows.h>

#include <vector>

namespace tallemor {

namespace {

std::optional<std::wstring> widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // Malformed UTF-8 makes the strict conversion return 0; the caller then treats the variable as
  // not set.
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace

std::optional<std::string> environment_variable(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  auto wide_name = widen(name);
  if (!wide_name) return std::nullopt;
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // A successful call need not reset the last error, so a stale ERROR_ENVVAR_NOT_FOUND could
    // make an empty value look unset.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(wide_name->c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      // Zero is both "not set" and "set to an empty text".
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, terminator included. A value of 255 characters returns 255 and fits; one of 256
    // returns 257, and the loop retries, as the value may have grown meanwhile.
    if (length < buffer.size()) {
      return narrow(std::wstring(buffer.data(), length));
    }
    buffer.resize(length);
  }
}

}  // namespace tallemor
