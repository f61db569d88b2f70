#pragma once
// Sets or clears one environment variable for the life of the object and puts
// the previous state back afterwards. Values are UTF-8; on Windows they go
// through the wide environment so no letter is lost.

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tallemor::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    previous_ = current();
    apply(value);
  }
  ~ScopedEnv() { apply(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
#ifdef _WIN32
  static std::wstring widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
  }
  static std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
  }
  std::optional<std::string> current() const {
    const wchar_t* value = _wgetenv(widen(name_).c_str());
    if (value == nullptr) return std::nullopt;
    return narrow(value);
  }
  // The C runtime's copy and the process environment both: the launcher reads
  // one or the other. An empty value removes a variable from the runtime's
  // copy, so the process environment gets it on its own.
  void apply(const std::optional<std::string>& value) {
    const std::wstring name = widen(name_);
    _wputenv_s(name.c_str(), value ? widen(*value).c_str() : L"");
    SetEnvironmentVariableW(name.c_str(), value ? widen(*value).c_str() : nullptr);
  }
#else
  std::optional<std::string> current() const {
    const char* value = std::getenv(name_.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  void apply(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
#endif

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace tallemor::testing
