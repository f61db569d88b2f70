// Started by the manifest tests: writes to the file named by its argument the
// code page Windows gave it and the application manifest it carries, the
// launcher's own (manifest_probe.rc).

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::string report = "code page " + std::to_string(GetACP()) + "\n";
  if (HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); found != nullptr) {
    if (HGLOBAL loaded = LoadResource(nullptr, found); loaded != nullptr) {
      report.append(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
    }
  }
  FILE* out = _wfopen(argv[1], L"wb");
  if (out == nullptr) return 1;
  std::fwrite(report.data(), 1, report.size(), out);
  std::fclose(out);
  return 0;
}
