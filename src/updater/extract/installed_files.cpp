/*
 * Remembers in a text file what the installed files held and answers whether a file on disk still
 * holds it. load and save_quietly turn lines into entries and back; in between, record, forget and
 * keep_only update the map. holds compares size and time with the entry first and falls back to
 * checksums, which read the file in chunks. A line that can't be parsed empties the whole record,
 * so its files are read again.
 */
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

// Format 2 adds each file's BLAKE2b-256 ("-" for none); format 1 is still read.
constexpr std::string_view RECORD_HEADER = "tallemor-installed-files 2";
// Entries read from format 1 carry no hash, so for a signed member they don't match and the file
// itself is checked.
constexpr std::string_view OLD_RECORD_HEADER = "tallemor-installed-files 1";
// Small enough to stay in the core's own cache between the copy out of the
// system's and the checksum: a repair reads every file of the installation.
constexpr std::size_t CHECKSUM_CHUNK = 128 << 10;

// Cuts one field and its space off the front: "1f 20 name" in base 16 gives 31 and leaves "20
// name". The number must fill the field, so "1fz " is refused, and on failure the line is not
// shortened.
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
    // The last read usually falls short and sets the fail state, which ends the loop, so gcount
    // decides what is passed on. A file of 300 KiB arrives as 128, 128 and 44 KiB; one of 256 KiB
    // ends with a read of nothing, which is skipped.
    in.read(buffer.get(), static_cast<std::streamsize>(CHECKSUM_CHUNK));
    const auto got = in.gcount();
    if (got > 0) take(buffer.get(), static_cast<std::size_t>(got));
  }
  // Reaching the end sets the end and fail bits but not the bad bit, which marks a read error.
  return !in.bad();
}

bool take_hash(std::string_view& line, std::optional<Blake2b256>& hash) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view text = line.substr(0, space);
  line.remove_prefix(space + 1);
  // "-" is a valid field that leaves the hash unset, unlike a malformed one, which returns false.
  if (text == "-") return true;
  Blake2b256 value{};
  if (text.size() != value.size() * 2) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value[i], 16);
    // Both digits must be used: "1g" would stop after the "1" and is refused.
    if (error != std::errc() || end != text.data() + 2 * i + 2) return false;
  }
  hash = value;
  return true;
}

std::string hash_text(const std::optional<Blake2b256>& hash) {
  if (!hash) return "-";
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : *hash) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

}  // namespace

std::optional<Blake2b256> file_blake2b_256(const std::filesystem::path& file, const std::atomic<bool>* cancel) {
  Blake2b256Hasher hasher;
  // A read that breaks off gives nothing, so the hash of a partial file is not returned.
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
  // An early return leaves read_whole_ false, so vouches() denies such a record.
  if (!in || !std::getline(in, line) || (line != RECORD_HEADER && line != OLD_RECORD_HEADER)) return {};
  const bool with_hashes = line == RECORD_HEADER;
  // One entry a line: CRC-32 (hex), size, file size, modification time,
  // BLAKE2b-256 (hex, or "-"; not in format 1), relative name.
  while (std::getline(in, line)) {
    std::string_view rest = line;
    Entry entry;
    // The checks run in the order of the fields and stop at the first failure. The name comes last
    // and takes the rest of the line, so it may contain spaces.
    if (!take_number(rest, entry.crc, 16) || !take_number(rest, entry.size) || !take_number(rest, entry.file_size) ||
        !take_number(rest, entry.modified) || (with_hashes && !take_hash(rest, entry.hash)) || rest.empty()) {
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
         << ' ' << hash_text(entry.hash) << ' ' << relative << '\n';
  }
  auto temporary = file;
  temporary += ".tmp";
  std::error_code ignored;
  try {
    std::filesystem::remove(temporary, ignored);
    {
      NewOutputFile out(temporary);
      // The text is built in memory and the file closed before the move, so a failed write leaves
      // the earlier record in place.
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
  // Taken before any reading: if the file changes meanwhile, the facts returned carry the older
  // time, and a later comparison with the disk notices. A wrong size is settled here without
  // reading.
  const auto facts = regular_file_facts(destination);
  if (!facts || facts->size != size) return std::nullopt;
  const std::optional<Blake2b256> wanted = hash != nullptr ? std::optional(*hash) : std::nullopt;
  if (auto it = entries_.find(relative); it != entries_.end()) {
    const Entry& entry = it->second;
    // An entry vouches for a signed file only with that file's hash.
    if (entry.size == size && entry.crc == crc && entry.file_size == facts->size && entry.modified == facts->modified &&
        (!wanted || entry.hash == wanted)) {
      return facts;
    }
  }
  // The checksums are handed over as functions, so the file isn't read until holds_member calls
  // one.
  const HeldContent held{facts->size, [&] { return file_crc32(destination, cancel); },
                         [&] { return file_blake2b_256(destination, cancel); }};
  return holds_member(held, {size, crc, hash}) ? facts : std::nullopt;
}

void InstalledFiles::record(const std::string& relative, const std::filesystem::path& destination, std::uint64_t size,
                            std::uint32_t crc, const Blake2b256* hash) {
  // A name with a line break can't be written into the record; its file is simply checksummed next time.
  if (relative.find_first_of("\r\n") != std::string::npos) return;
  if (auto facts = regular_file_facts(destination)) {
    record(relative, *facts, size, crc, hash);
  } else {
    // Without a regular file there, an older entry would describe something that is gone.
    entries_.erase(relative);
  }
}

void InstalledFiles::record(const std::string& relative, const FileFacts& facts, std::uint64_t size, std::uint32_t crc,
                            const Blake2b256* hash) {
  // Callers with facts from holds come here directly, so the name is checked again. A line break
  // would split the entry in two, and load would then drop the whole record.
  if (relative.find_first_of("\r\n") != std::string::npos) return;
  // Replaces an earlier entry of the same name, hash included: recorded without a hash, the file
  // no longer counts as checked for a signed release.
  entries_[relative] = Entry{size, crc, facts.size, facts.modified, hash != nullptr ? std::optional(*hash) : std::nullopt};
}

bool InstalledFiles::matches_disk(const std::filesystem::path& root) const {
  // Stops at the first file that is missing or differs.
  return std::ranges::all_of(entries_, [&](const auto& named) {
    const auto facts = regular_file_facts(root / path_from_utf8(named.first));
    return facts && facts->size == named.second.file_size && facts->modified == named.second.modified;
  });
}

void InstalledFiles::forget(const std::string& relative) { entries_.erase(relative); }

void InstalledFiles::keep_only(const std::set<std::string>& relatives) {
  std::erase_if(entries_, [&](const auto& entry) { return !relatives.contains(entry.first); });
}

}  // namespace tallemor
