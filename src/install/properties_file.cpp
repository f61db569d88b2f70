#include "defaults.h"
#include "errors.h"
#include "properties.h"
#include "text.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace tallemor {

namespace {

// Editors on Windows like to start UTF-8 files with a byte order mark; it
// would otherwise end up in the first key.
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::error_code last_error_or(std::errc fallback) {
  int code = errno;
  return code != 0 ? std::error_code(code, std::generic_category()) : std::make_error_code(fallback);
}

std::string read_whole_file(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    throw std::filesystem::filesystem_error("cannot open the properties file", path,
                                            last_error_or(std::errc::permission_denied));
  }
  std::string bytes;
  std::array<char, 16384> buffer;
  for (;;) {
    errno = 0;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) {
    throw std::filesystem::filesystem_error("cannot read the properties file", path,
                                            last_error_or(std::errc::io_error));
  }
  return bytes;
}

}  // namespace

std::optional<std::filesystem::path> _updater_config_path(const std::filesystem::path& base_dir) {
  // "a/b/" is the folder "a/b": its parent is "a".
  std::filesystem::path folder = base_dir;
  if (!folder.has_filename() && folder.has_relative_path()) {
    folder = folder.parent_path();
  }
  std::vector<std::filesystem::path> candidates{
      folder / UPDATER_CONFIG_FILE,
      folder.parent_path() / UPDATER_CONFIG_FILE,
  };
  if (auto per_user = user_properties_path()) candidates.push_back(*per_user);
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) {
      return candidate;
    }
  }
  return std::nullopt;
}

Properties _parse_launcher_properties(const std::filesystem::path& path) {
  std::string bytes = read_whole_file(path);
  std::string_view text = bytes;
  if (text.starts_with(UTF8_BOM)) {
    text.remove_prefix(UTF8_BOM.size());
  }
  require_utf8(text, "The properties file " + path_to_utf8(path));
  return parse_properties_text(std::string(text));
}

Properties _load_launcher_properties(const std::filesystem::path& base_dir) {
  auto path = _updater_config_path(base_dir);
  if (!path) {
    return {};
  }
  try {
    return _parse_launcher_properties(*path);
  } catch (const std::filesystem::filesystem_error&) {
    // An unreadable file counts as no properties; a file that isn't UTF-8 is
    // left to the caller's handler.
    return {};
  }
}

}  // namespace tallemor
