#include "running_image.h"

#include <windows.h>
#include <psapi.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallemor {

namespace {

using FileIdentity = std::pair<DWORD, std::uint64_t>;  // volume serial, file index

std::optional<FileIdentity> identity_of(const wchar_t* path) {
  HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The file a loaded module was mapped from, by its own name.
std::wstring module_file_name(HMODULE module) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace

bool is_loaded_by_this_process(const std::filesystem::path& path) {
  const auto wanted = identity_of(path.c_str());
  if (!wanted) return false;
  std::vector<HMODULE> modules(256);
  DWORD needed = 0;
  for (;;) {
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                            &needed)) {
      return false;
    }
    if (needed <= modules.size() * sizeof(HMODULE)) break;
    modules.resize(needed / sizeof(HMODULE));
  }
  modules.resize(needed / sizeof(HMODULE));
  for (HMODULE module : modules) {
    const std::wstring name = module_file_name(module);
    if (!name.empty() && identity_of(name.c_str()) == wanted) return true;
  }
  return false;
}

}  // namespace tallemor
