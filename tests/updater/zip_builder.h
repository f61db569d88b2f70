#pragma once
// Writes real ZIP files for the tests with libzip.

#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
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

}  // namespace tallemor::testing
