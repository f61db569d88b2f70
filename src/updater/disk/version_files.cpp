#include "version_files.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "text.h"

namespace tallemor {

std::string read_trimmed_text(const std::filesystem::path& file) {
  // A folder opens as a stream on some systems and reads as empty; say what it is.
  if (std::filesystem::is_directory(file)) {
    throw std::filesystem::filesystem_error("cannot read file", file, std::make_error_code(std::errc::is_a_directory));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::filesystem::filesystem_error("cannot read file", file,
                                            std::error_code(errno ? errno : EIO, std::generic_category()));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw std::filesystem::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
  }
  return trim_whitespace(to_valid_utf8(bytes));
}

void write_marker_quietly(const std::filesystem::path& marker, const std::string& text) {
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::set<std::string> _read_version_candidates(const std::vector<std::filesystem::path>& paths) {
  std::set<std::string> candidates;
  for (const auto& path : paths) {
    if (!std::filesystem::exists(path)) continue;
    auto content = read_trimmed_text(path);
    if (!content.empty()) candidates.insert(std::move(content));
  }
  return candidates;
}

}  // namespace tallemor
