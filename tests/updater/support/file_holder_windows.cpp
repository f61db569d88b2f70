// Holds a file open the way a running game client holds its own files: read
// access, sharing reads only (no FILE_SHARE_DELETE), so nobody may replace,
// rename or delete it meanwhile.
//
// Usage: file_holder FILE READY RELEASE
// Creates READY once FILE is held, then keeps it until RELEASE exists (at most
// a minute).

#include <windows.h>

#include <chrono>
#include <thread>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  CloseHandle(held);
  return 0;
}
