#pragma once
// Writes real ZIP files for the tests with libzip.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tallemor::testing {

struct ZipEntry {
  std::string name;     // stored exactly as given; a folder ends with "/" or "\"
  std::string content;  // ignored for folders
  bool stored = false;  // no compression, so the bytes appear as written
};

inline void write_zip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  std::filesystem::create_directories(file.parent_path());
  int code = 0;
  // libzip takes UTF-8 names on every platform.
  auto name = file.u8string();
  zip_t* archive = zip_open(reinterpret_cast<const char*>(name.c_str()), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed: " + std::to_string(code));
  for (const auto& entry : entries) {
    // The buffer is read at zip_close, while `entries` is still alive.
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      std::string error = zip_strerror(archive);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed: " + error);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             0);
  }
  if (zip_close(archive) != 0) {
    std::string error = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("zip_close failed: " + error);
  }
}

// `archive` (bytes of a ZIP file) with the member `name` marked in both its
// headers as compressed with `method` and, when `encrypted`, as encrypted: the
// directory then says what a real archive of that kind says, whatever the
// tools at hand can write.
inline std::string with_member_marked(std::string archive, const std::string& name, std::uint16_t method,
                                      bool encrypted) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(archive[at]) | static_cast<unsigned char>(archive[at + 1]) << 8);
  };
  auto mark = [&](std::size_t flags_at, std::size_t method_at) {
    if (encrypted) archive[flags_at] = static_cast<char>(archive[flags_at] | 1);
    archive[method_at] = static_cast<char>(method & 0xFF);
    archive[method_at + 1] = static_cast<char>(method >> 8);
  };
  for (std::size_t at = 0; at + 46 <= archive.size(); ++at) {
    if (archive.compare(at, 4, std::string("PK\3\4", 4)) == 0 && archive.compare(at + 30, name.size(), name) == 0 &&
        u16(at + 26) == name.size()) {
      mark(at + 6, at + 8);
    } else if (archive.compare(at, 4, std::string("PK\1\2", 4)) == 0 && u16(at + 28) == name.size() &&
               archive.compare(at + 46, name.size(), name) == 0) {
      mark(at + 8, at + 10);
    }
  }
  return archive;
}

// `archive` with the 32-bit field at `local_at` in the member `name`'s local
// header and at `central_at` in its directory entry set to `value`.
inline std::string with_member_field(std::string archive, const std::string& name, std::size_t local_at,
                                     std::size_t central_at, std::uint32_t value) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(archive[at]) | static_cast<unsigned char>(archive[at + 1]) << 8);
  };
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) archive[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  for (std::size_t at = 0; at + 46 <= archive.size(); ++at) {
    if (archive.compare(at, 4, std::string("PK\3\4", 4)) == 0 && u16(at + 26) == name.size() &&
        archive.compare(at + 30, name.size(), name) == 0) {
      put(at + local_at);
    } else if (archive.compare(at, 4, std::string("PK\1\2", 4)) == 0 && u16(at + 28) == name.size() &&
               archive.compare(at + 46, name.size(), name) == 0) {
      put(at + central_at);
    }
  }
  return archive;
}

// `archive` with the member `name` given the CRC-32 `crc` in both its
// headers: content that no longer matches what the directory says.
inline std::string with_member_crc(std::string archive, const std::string& name, std::uint32_t crc) {
  return with_member_field(std::move(archive), name, 14, 16, crc);
}

// `archive` whose headers give the member `name` only `size` stored bytes:
// its compressed data ends early.
inline std::string with_member_stored_size(std::string archive, const std::string& name, std::uint32_t size) {
  return with_member_field(std::move(archive), name, 18, 20, size);
}

// `archive` with its central directory's entries in the reverse order: the
// members' data stays where it was, so the directory order no longer follows
// the order of the data (as in archives some tools update in place).
inline std::string with_directory_reversed(std::string archive) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(archive[at]) | static_cast<unsigned char>(archive[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t end = archive.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos) throw std::invalid_argument("no end of central directory");
  const std::size_t start = u32(end + 16);
  std::vector<std::string> entries;
  for (std::size_t at = start; at < end;) {
    const std::size_t length = 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    entries.push_back(archive.substr(at, length));
    at += length;
  }
  std::string reversed;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) reversed += *entry;
  archive.replace(start, reversed.size(), reversed);
  return archive;
}

// `archive` with the member `from` renamed `to` (of the same length) in both
// its headers: names libzip won't write, such as one name twice.
inline std::string with_member_renamed(std::string archive, const std::string& from, const std::string& to) {
  if (from.size() != to.size()) throw std::invalid_argument("a renamed member keeps its name's length");
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(archive[at]) | static_cast<unsigned char>(archive[at + 1]) << 8);
  };
  for (std::size_t at = 0; at + 46 <= archive.size(); ++at) {
    if (archive.compare(at, 4, std::string("PK\3\4", 4)) == 0 && u16(at + 26) == from.size() &&
        archive.compare(at + 30, from.size(), from) == 0) {
      archive.replace(at + 30, to.size(), to);
    } else if (archive.compare(at, 4, std::string("PK\1\2", 4)) == 0 && u16(at + 28) == from.size() &&
               archive.compare(at + 46, from.size(), from) == 0) {
      archive.replace(at + 46, to.size(), to);
    }
  }
  return archive;
}

// Content of `target`'s length and CRC-32 that starts with `prefix` (cut or
// padded with spaces to leave four bytes) and differs from `target`: the
// CRC-32 of a fixed length is affine in the content's bits, so the last four
// bytes are solved for.
inline std::string with_crc32_of(const std::string& target, std::string prefix) {
  if (target.size() < 4) throw std::invalid_argument("a forged content needs four bytes to solve for");
  auto crc = [](const std::string& bytes) {
    std::uint32_t value = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
      value ^= byte;
      for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
    }
    return ~value;
  };
  prefix.resize(target.size() - 4, ' ');
  std::string base = prefix + std::string(4, '\0');
  // Column i: how flipping bit i of the last four bytes changes the CRC.
  std::uint32_t columns[32];
  const std::uint32_t base_crc = crc(base);
  for (int i = 0; i < 32; ++i) {
    std::string flipped = base;
    flipped[base.size() - 4 + static_cast<std::size_t>(i / 8)] ^= static_cast<char>(1 << (i % 8));
    columns[i] = crc(flipped) ^ base_crc;
  }
  // Gaussian elimination over GF(2): rows are CRC bits, each with the suffix bits that set it.
  std::uint32_t rows[32];
  std::uint32_t wanted = crc(target) ^ base_crc;
  std::uint32_t rhs = 0;
  for (int r = 0; r < 32; ++r) {
    rows[r] = 0;
    for (int c = 0; c < 32; ++c) rows[r] |= ((columns[c] >> r) & 1u) << c;
    rhs |= ((wanted >> r) & 1u) << r;
  }
  for (int c = 0, r = 0; c < 32; ++c, ++r) {
    int pivot = r;
    while (pivot < 32 && ((rows[pivot] >> c) & 1u) == 0) ++pivot;
    if (pivot == 32) throw std::logic_error("the CRC-32 of the last four bytes can always be solved for");
    std::swap(rows[r], rows[pivot]);
    const std::uint32_t pivot_rhs = (rhs >> pivot) & 1u, r_rhs = (rhs >> r) & 1u;
    rhs = (rhs & ~((1u << r) | (1u << pivot))) | (pivot_rhs << r) | (r_rhs << pivot);
    for (int other = 0; other < 32; ++other) {
      if (other != r && ((rows[other] >> c) & 1u) != 0) {
        rows[other] ^= rows[r];
        rhs ^= ((rhs >> r) & 1u) << other;
      }
    }
  }
  for (int i = 0; i < 32; ++i) {
    if ((rhs >> i) & 1u) base[base.size() - 4 + static_cast<std::size_t>(i / 8)] ^= static_cast<char>(1 << (i % 8));
  }
  return base;
}

// Content that deflate can't shrink much and whose every chunk differs, so a
// misplaced chunk shows.
inline std::string patterned_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

// Text-like bytes that Deflate halves: words of a small vocabulary in an
// order that never repeats, the same for the same size and seed.
inline std::string compressible_bytes(std::size_t size, unsigned seed) {
  std::uint32_t state = seed * 2654435761u + 7;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<std::string> words(2000);
  for (auto& word : words) {
    const std::size_t length = 2 + next() % 8;
    for (std::size_t i = 0; i < length; ++i) word += static_cast<char>('a' + next() % 26);
  }
  std::string bytes;
  bytes.reserve(size + 16);
  while (bytes.size() < size) bytes += words[next() % words.size()] + (next() % 10 == 0 ? "\n" : " ");
  bytes.resize(size);
  return bytes;
}

}  // namespace tallemor::testing
