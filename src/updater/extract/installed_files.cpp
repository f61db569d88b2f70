#include "installed_files.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "crc32.h"
#include "member_content.h"
#include "errors.h"
#include "file_facts.h"
#include "replace_file.h"
#include "text.h"

namespace tallemor {

namespace {

// Format 2 adds each file's BLAKE2b-256 ("-" for none), format 3 a large
// file's chunks; the older ones are still read.
constexpr std::string_view RECORD_HEADER = "tallemor-installed-files 3";
constexpr std::string_view HASHED_RECORD_HEADER = "tallemor-installed-files 2";
constexpr std::string_view OLD_RECORD_HEADER = "tallemor-installed-files 1";
// Small enough to stay in the core's own cache between the copy out of the
// system's and the checksum: a repair reads every file of the installation.
constexpr std::size_t CHECKSUM_CHUNK = 128 << 10;

template <typename Number>
bool take_number(std::string_view& line, Number& value, int base = 10) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return false;
  auto [end, error] = std::from_chars(line.data(), line.data() + space, value, base);
  if (error != std::errc() || end != line.data() + space) return false;
  line.remove_prefix(space + 1);
  return true;
}

// Feeds the file's content to `take` chunk by chunk; false when it can't be read.
template <typename Take>
bool read_whole_file(const std::filesystem::path& file, const std::atomic<bool>* cancel, Take take) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const auto buffer = std::make_unique_for_overwrite<char[]>(CHECKSUM_CHUNK);
  while (in) {
    if (cancel != nullptr && cancel->load()) throw Cancelled();
    in.read(buffer.get(), static_cast<std::streamsize>(CHECKSUM_CHUNK));
    const auto got = in.gcount();
    if (got > 0) take(buffer.get(), static_cast<std::size_t>(got));
  }
  return !in.bad();
}

// The next field of `line`, up to its space, taken off it.
std::optional<std::string_view> take_field(std::string_view& line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view field = line.substr(0, space);
  line.remove_prefix(space + 1);
  return field;
}

std::optional<Blake2b256> parse_hash(std::string_view text) {
  Blake2b256 value{};
  if (text.size() != value.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value[i], 16);
    if (error != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
  }
  return value;
}

bool take_hash(std::string_view& line, std::optional<Blake2b256>& hash) {
  const auto text = take_field(line);
  if (!text) return false;
  if (*text == "-") return true;
  hash = parse_hash(*text);
  return hash.has_value();
}

void append_hex(std::string& text, const Blake2b256& hash) {
  static constexpr char digits[] = "0123456789abcdef";
  for (const std::uint8_t byte : hash) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
}

std::string hash_text(const std::optional<Blake2b256>& hash) {
  if (!hash) return "-";
  std::string text;
  append_hex(text, *hash);
  return text;
}

// "-", or the algorithm, ";" and each chunk as "length:hash", split by ",":
// the chunks follow each other from offset 0.
bool take_chunks(std::string_view& line, std::optional<RecordedChunks>& chunks) {
  auto text = take_field(line);
  if (!text) return false;
  if (*text == "-") return true;
  const auto semicolon = text->find(';');
  if (semicolon == std::string_view::npos || semicolon == 0) return false;
  RecordedChunks recorded{std::string(text->substr(0, semicolon)), {}};
  std::string_view rest = text->substr(semicolon + 1);
  std::uint64_t offset = 0;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const auto colon = item.find(':');
    std::uint64_t length = 0;
    if (colon == std::string_view::npos) return false;
    auto [end, error] = std::from_chars(item.data(), item.data() + colon, length);
    const auto hash = parse_hash(item.substr(colon + 1));
    if (error != std::errc() || end != item.data() + colon || length == 0 || !hash ||
        length > UINT64_MAX - offset) {
      return false;
    }
    recorded.chunks.push_back({offset, length, *hash});
    offset += length;
  }
  if (recorded.chunks.empty()) return false;
  chunks = std::move(recorded);
  return true;
}

std::string chunks_text(const std::optional<RecordedChunks>& chunks) {
  if (!chunks) return "-";
  std::string text = chunks->algorithm + ';';
  for (const FileChunk& chunk : chunks->chunks) {
    if (text.back() != ';') text += ',';
    text += std::to_string(chunk.length);
    text += ':';
    append_hex(text, chunk.hash);
  }
  return text;
}

// Chunks worth keeping for a file of `size` bytes: named, and adding up to it.
bool describes(const RecordedChunks& chunks, std::uint64_t size) {
  if (chunks.algorithm.empty() || chunks.algorithm.find_first_of(" ;:,\r\n") != std::string::npos) return false;
  std::uint64_t offset = 0;
  for (const FileChunk& chunk : chunks.chunks) {
    if (chunk.offset != offset || chunk.length == 0 || chunk.length > size - offset) return false;
    offset += chunk.length;
  }
  return !chunks.chunks.empty() && offset == size;
}

}  // namespace

std::optional<Blake2b256> file_blake2b_256(const std::filesystem::path& file, const std::atomic<bool>* cancel) {
  Blake2b256Hasher hasher;
  if (!read_whole_file(file, cancel, [&](const char* data, std::size_t size) { hasher.update(data, size); })) return std::nullopt;
  return hasher.finish();
}

std::optional<std::uint32_t> file_crc32(const std::filesystem::path& file, const std::atomic<bool>* cancel) {
  std::uint32_t crc = 0;
  if (!read_whole_file(file, cancel, [&](const char* data, std::size_t size) {
        crc = crc32_update(crc, data, size);
      })) {
    return std::nullopt;
  }
  return crc;
}

InstalledFiles InstalledFiles::load(const std::filesystem::path& file) {
  InstalledFiles record;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) ||
      (line != RECORD_HEADER && line != HASHED_RECORD_HEADER && line != OLD_RECORD_HEADER)) {
    return {};
  }
  const bool with_hashes = line != OLD_RECORD_HEADER;
  const bool with_chunks = line == RECORD_HEADER;
  // One entry a line: CRC-32 (hex), size, file size, modification time,
  // BLAKE2b-256 (hex, or "-"; not in format 1), chunks (or "-"; only in
  // format 3), relative name.
  while (std::getline(in, line)) {
    std::string_view rest = line;
    Entry entry;
    if (!take_number(rest, entry.crc, 16) || !take_number(rest, entry.size) || !take_number(rest, entry.file_size) ||
        !take_number(rest, entry.modified) || (with_hashes && !take_hash(rest, entry.hash)) ||
        (with_chunks && !take_chunks(rest, entry.chunks)) || rest.empty() ||
        (entry.chunks && !describes(*entry.chunks, entry.size))) {
      return {};
    }
    record.entries_[std::string(rest)] = entry;
  }
  if (in.bad()) return {};
  record.read_whole_ = true;
  return record;
}

void InstalledFiles::save_quietly(const std::filesystem::path& file) const {
  std::ostringstream text;
  text << RECORD_HEADER << '\n';
  for (const auto& [relative, entry] : entries_) {
    text << std::hex << entry.crc << std::dec << ' ' << entry.size << ' ' << entry.file_size << ' ' << entry.modified
         << ' ' << hash_text(entry.hash) << ' ' << chunks_text(entry.chunks) << ' ' << relative << '\n';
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

std::optional<FileFacts> InstalledFiles::holds(const std::string& relative, const std::filesystem::path& destination,
                                               std::uint64_t size, std::uint32_t crc, const Blake2b256* hash,
                                               const std::atomic<bool>* cancel) const {
  const auto facts = regular_file_facts(destination);
  if (!facts || facts->size != size) return std::nullopt;
  const std::optional<Blake2b256> wanted = hash != nullptr ? std::optional(*hash) : std::nullopt;
  if (auto it = entries_.find(relative); it != entries_.end()) {
    const Entry& entry = it->second;
    if (entry.file_size == facts->size && entry.modified == facts->modified) {
      // An entry vouches for a signed file only with that file's hash.
      if (entry.size == size && entry.crc == crc && (!wanted || entry.hash == wanted)) return facts;
      // The file is as recorded, and the record says it holds other
      // content: a changed file of a patch, not worth reading to learn that.
      if (entry.size != size || entry.crc != crc || (wanted && entry.hash && entry.hash != wanted)) {
        return std::nullopt;
      }
    }
  }
  const HeldContent held{facts->size, [&] { return file_crc32(destination, cancel); },
                         [&] { return file_blake2b_256(destination, cancel); }};
  return holds_member(held, {size, crc, hash}) ? facts : std::nullopt;
}

void InstalledFiles::record(const std::string& relative, const std::filesystem::path& destination, std::uint64_t size,
                            std::uint32_t crc, const Blake2b256* hash, const RecordedChunks* chunks) {
  // A name with a line break can't be written into the record; its file is simply checksummed next time.
  if (relative.find_first_of("\r\n") != std::string::npos) return;
  if (auto facts = regular_file_facts(destination)) {
    record(relative, *facts, size, crc, hash, chunks);
  } else {
    entries_.erase(relative);
  }
}

void InstalledFiles::record(const std::string& relative, const FileFacts& facts, std::uint64_t size, std::uint32_t crc,
                            const Blake2b256* hash, const RecordedChunks* chunks) {
  if (relative.find_first_of("\r\n") != std::string::npos) return;
  Entry entry{size, crc, facts.size, facts.modified, hash != nullptr ? std::optional(*hash) : std::nullopt, std::nullopt};
  if (chunks != nullptr && describes(*chunks, size)) entry.chunks = *chunks;
  entries_[relative] = std::move(entry);
}

std::optional<std::vector<FileChunk>> InstalledFiles::recorded_chunks(const std::string& relative,
                                                                      const std::filesystem::path& destination,
                                                                      std::string_view algorithm) const {
  const auto it = entries_.find(relative);
  if (it == entries_.end() || !it->second.chunks || it->second.chunks->algorithm != algorithm) return std::nullopt;
  const Entry& entry = it->second;
  const auto facts = regular_file_facts(destination);
  if (!facts || facts->size != entry.file_size || facts->modified != entry.modified || entry.size != entry.file_size) {
    return std::nullopt;
  }
  return entry.chunks->chunks;
}

bool InstalledFiles::matches_disk(const std::filesystem::path& root) const {
  return std::ranges::all_of(entries_, [&](const auto& named) {
    const auto facts = regular_file_facts(root / path_from_utf8(named.first));
    return facts && facts->size == named.second.file_size && facts->modified == named.second.modified;
  });
}

void InstalledFiles::keep_only(const std::set<std::string>& relatives) {
  std::erase_if(entries_, [&](const auto& entry) { return !relatives.contains(entry.first); });
}

}  // namespace tallemor
