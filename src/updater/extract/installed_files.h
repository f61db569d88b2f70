#pragma once
// What the updater last wrote into the installation, so that an unchanged
// file is recognised by its size and time instead of by reading it again.
// The record is only a shortcut: a file it doesn't vouch for is read and
// checksummed, and a lost or damaged record only costs that time.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "blake2b_hasher.h"
#include "file_facts.h"
#include "launcher_files.h"

namespace tallemor {


class InstalledFiles {
 public:
  // The record in `file`; empty when it is missing or damaged.
  static InstalledFiles load(const std::filesystem::path& file);
  // Whether this record was read whole from a file and lists files: only
  // such a record can vouch that an installation is intact (an empty one
  // would match any disk).
  bool vouches() const { return read_whole_ && !entries_.empty(); }
  // Writes the record beside `file` and moves it into place in one step; a
  // failure is ignored.
  void save_quietly(const std::filesystem::path& file) const;

  // Whether `destination` (the file for member `relative`) already holds
  // content of `size` bytes with CRC-32 `crc` and, for a signed release,
  // BLAKE2b-256 `hash` (may be null): a CRC-32 is no proof against content
  // made to match it. Gives the file's size and time as seen when it does.
  // Throws Cancelled once `cancel` (may be null) is set, within a chunk of
  // reading: a repair reads every file.
  std::optional<FileFacts> holds(const std::string& relative, const std::filesystem::path& destination,
                                 std::uint64_t size, std::uint32_t crc, const Blake2b256* hash = nullptr,
                                 const std::atomic<bool>* cancel = nullptr) const;
  // Notes that `destination` now holds that content.
  void record(const std::string& relative, const std::filesystem::path& destination, std::uint64_t size,
              std::uint32_t crc, const Blake2b256* hash = nullptr);
  // The same for a file whose size and time were just seen (by holds).
  void record(const std::string& relative, const FileFacts& facts, std::uint64_t size, std::uint32_t crc,
              const Blake2b256* hash = nullptr);
  // Whether every file the record lists under `root` still has the size and
  // time it had when recorded: one look at each file's metadata, no reading.
  bool matches_disk(const std::filesystem::path& root) const;
  // Forgets the entry of `relative`: its file is read again next time.
  void forget(const std::string& relative);
  // Forgets every entry but these.
  void keep_only(const std::set<std::string>& relatives);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint64_t file_size = 0;
    std::int64_t modified = 0;  // the file's modification time, in the file clock's ticks
    std::optional<Blake2b256> hash;  // of a signed release's file
    bool operator==(const Entry&) const = default;
  };
  std::map<std::string, Entry> entries_;
  bool read_whole_ = false;
};

// The CRC-32 of the file's content, or nothing when it can't be read. Throws
// Cancelled once `cancel` (may be null) is set.
std::optional<std::uint32_t> file_crc32(const std::filesystem::path& file, const std::atomic<bool>* cancel = nullptr);
// The BLAKE2b-256 of the file's content, or nothing when it can't be read.
std::optional<Blake2b256> file_blake2b_256(const std::filesystem::path& file,
                                           const std::atomic<bool>* cancel = nullptr);

}  // namespace tallemor
