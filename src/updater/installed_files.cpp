#include "installed_files.h"

#include <zlib.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "replace_file.h"

namespace tallemor {

namespace {

constexpr std::string_view RECORD_HEADER = "tallemor-installed-files 1";
constexpr std::size_t CHECKSUM_CHUNK = 1 << 20;

struct FileFacts {
  std::uint64_t size;
  std::int64_t modified;
};

std::optional<FileFacts> regular_file_facts(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return FileFacts{size, static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

// Takes the number before the next space and moves `line` past that space. The whole field must
// parse: "12 a" gives 12 and leaves "a", while "12x a" is refused, as is a number too large for
// `Number`.
template <typename Number>
bool take_number(std::string_view& line, Number& value, int base = 10) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return false;
  auto [end, error] = std::from_chars(line.data(), line.data() + space, value, base);
  if (error != std::errc() || end != line.data() + space) return false;
  line.remove_prefix(space + 1);
  return true;
}

}  // namespace

std::optional<std::uint32_t> file_crc32(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> buffer(CHECKSUM_CHUNK);
  uLong crc = crc32(0, Z_NULL, 0);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
  }
  if (in.bad()) return std::nullopt;
  return static_cast<std::uint32_t>(crc);
}

InstalledFiles InstalledFiles::load(const std::filesystem::path& file) {
  InstalledFiles record;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != RECORD_HEADER) return {};
  // One entry a line: CRC-32 (hex), size, file size, modification time, relative name.
  while (std::getline(in, line)) {
    std::string_view rest = line;
    Entry entry;
    if (!take_number(rest, entry.crc, 16) || !take_number(rest, entry.size) || !take_number(rest, entry.file_size) ||
        !take_number(rest, entry.modified) || rest.empty()) {
      return {};
    }
    record.entries_[std::string(rest)] = entry;
  }
  if (in.bad()) return {};
  return record;
}

void InstalledFiles::save_quietly(const std::filesystem::path& file) const {
  std::ostringstream text;
  text << RECORD_HEADER << '\n';
  for (const auto& [relative, entry] : entries_) {
    text << std::hex << entry.crc << std::dec << ' ' << entry.size << ' ' << entry.file_size << ' ' << entry.modified
         << ' ' << relative << '\n';
  }
  auto temporary = file;
  temporary += ".tmp";
  std::error_code ignored;
  try {
    std::filesystem::remove(temporary, ignored);
    {
      NewOutputFile out(temporary);
      const std::string bytes = text.str();
      out.write(bytes.data(), bytes.size());
      out.close();
    }
    replace_file_atomically(temporary, file);
  } catch (const std::filesystem::filesystem_error&) {
    // Without the record the next update checksums the files instead.
    std::filesystem::remove(temporary, ignored);
  }
}

bool InstalledFiles::holds(const std::string& relative, const std::filesystem::path& destination, std::uint64_t size,
                           std::uint32_t crc) const {
  const auto facts = regular_file_facts(destination);
  if (!facts || facts->size != size) return false;
  if (auto it = entries_.find(relative); it != entries_.end()) {
    if (it->second == Entry{size, crc, facts->size, facts->modified}) return true;
  }
  return file_crc32(destination) == crc;
}

void InstalledFiles::record(const std::string& relative, const std::filesystem::path& destination, std::uint64_t size,
                            std::uint32_t crc) {
  // A name with a line break can't be written into the record; its file is simply checksummed next time.
  if (relative.find_first_of("\r\n") != std::string::npos) return;
  if (auto facts = regular_file_facts(destination)) {
    entries_[relative] = Entry{size, crc, facts->size, facts->modified};
  } else {
    entries_.erase(relative);
  }
}

void InstalledFiles::keep_only(const std::set<std::string>& relatives) {
  std::erase_if(entries_, [&](const auto& entry) { return !relatives.contains(entry.first); });
}

}  // namespace tallemor
