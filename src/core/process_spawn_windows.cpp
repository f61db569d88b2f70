#include "client_command.h"
#include "errors.h"
#include "windows_command_line.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace tallemor {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct LocalMemoryFreer {
  void operator()(wchar_t* memory) const noexcept { LocalFree(memory); }
};

std::string narrow(const wchar_t* wide, int length) {
  if (length <= 0) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
  return text;
}

// The system's own description of an error code, as UTF-8 without the line break.
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::unique_ptr<wchar_t, LocalMemoryFreer> owner(buffer);
  if (length == 0 || buffer == nullptr) {
    return "error " + std::to_string(code);
  }
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ' ||
                        buffer[length - 1] == L'.')) {
    --length;
  }
  return narrow(buffer, static_cast<int>(length));
}

std::wstring widen(const std::string& text, const std::string& program) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) {
    throw ClientStartError("Cannot start \"" + program + "\": its command line is not valid UTF-8 text.");
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

void spawn_detached(const std::vector<std::string>& arguments, const std::filesystem::path& working_dir) {
  if (arguments.empty()) {
    throw ClientStartError("Cannot start a process without a program.");
  }
  const std::string& program = arguments.front();
  std::wstring application = widen(program, program);
  // CreateProcessW may write into the command line, so it lives in a mutable buffer.
  std::wstring command_line = widen(windows_command_line(arguments), program);
  std::wstring directory = working_dir.wstring();

  // No STARTF_ flags: the client opens its window the way it wants, not the
  // way the launcher was shown. No handles are inherited.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  BOOL created = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE | CREATE_UNICODE_ENVIRONMENT,
                                nullptr, directory.empty() ? nullptr : directory.c_str(), &startup, &info);
  if (!created) {
    DWORD code = GetLastError();
    throw ClientStartError("Cannot start \"" + program + "\": " + system_message(code) + ".");
  }
  // The launcher doesn't wait for the client; both handles are released at once.
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
}

}  // namespace tallemor
