#pragma once
// A file opened for writing, from the start or at its end, closed by its owner.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tallemor::http::detail {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Creates or truncates `path` for binary writing (one file per platform).
// Throws std::filesystem::filesystem_error when it can't.
FilePtr open_for_writing(const std::filesystem::path& path);
// Opens `path` for binary writing at its end, creating it when missing.
FilePtr open_for_appending(const std::filesystem::path& path);

// Writes all of `bytes`; throws std::filesystem::filesystem_error naming `path`.
void write_all(std::FILE* file, std::string_view bytes, const std::filesystem::path& path);

// Flushes and closes; throws std::filesystem::filesystem_error naming `path`
// when the data could not be written out.
void close_checked(FilePtr file, const std::filesystem::path& path);

}  // namespace tallemor::http::detail
