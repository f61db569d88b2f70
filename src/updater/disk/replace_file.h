#pragma once
// Writing a file beside its destination and moving it over the destination in
// one step, so a reader never sees a half-written file (one file per platform).

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace tallemor {

// A new file opened for writing; refuses to open a path that already exists so
// it never writes through a link someone left in its place.
class NewOutputFile {
 public:
  // Throws std::filesystem::filesystem_error.
  explicit NewOutputFile(const std::filesystem::path& path);
  ~NewOutputFile();
  NewOutputFile(const NewOutputFile&) = delete;
  NewOutputFile& operator=(const NewOutputFile&) = delete;

  // Throws std::filesystem::filesystem_error.
  void write(const char* data, std::size_t size);
  // Closes the file, reporting a failure that only shows at closing.
  void close();

 private:
  std::filesystem::path path_;
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
};

// Moves `temporary` over `destination` atomically, replacing an existing file.
// Throws std::filesystem::filesystem_error carrying the system's error code.
void replace_file_atomically(const std::filesystem::path& temporary, const std::filesystem::path& destination);

// Whether a failure means the file is held by someone else or we may not
// touch it, which is worth waiting out, rather than a real fault.
bool is_access_denied(const std::error_code& error);

}  // namespace tallemor
