// A program that updates the folder it runs from, as the launcher does when a
// game archive carries its own program and libraries.
//
// Usage: self_update_probe update ARCHIVE ROOT
//          Loads ROOT\probe_plugin.dll, lays ARCHIVE over ROOT, then calls the
//          library again. Exits 0 when no file stayed locked and the library
//          still answers, 1 otherwise.
//        self_update_probe clean ROOT
//          Removes what an earlier run renamed aside, as a launcher's start does.

#include <windows.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "safe_extract.h"
#include "set_aside.h"

namespace {

using Answer = int (*)();

int update(const std::filesystem::path& archive, const std::filesystem::path& root) {
  HMODULE plugin = LoadLibraryW((root / "probe_plugin.dll").c_str());
  if (plugin == nullptr) return 2;
  auto answer = reinterpret_cast<Answer>(reinterpret_cast<void*>(GetProcAddress(plugin, "probe_plugin_answer")));
  if (answer == nullptr || answer() != 42) return 2;
  const auto locked = tallemor::_safe_extract_zip(archive, root);
  for (const auto& name : locked) std::printf("locked: %s\n", name.c_str());
  // The library it was loaded from was renamed aside under it, not swapped.
  if (answer() != 42) return 3;
  return locked.empty() ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"update" && argc == 4) return update(argv[2], argv[3]);
    if (command == L"clean" && argc == 3) {
      tallemor::remove_files_set_aside(argv[2]);
      return 0;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 4;
  }
  return 2;
}
