// Measures the updater against the usual command-line tools on one machine,
// with nginx serving the archive over loopback:
//   1. a fresh installation (every member new) against `curl -o` followed by
//      `unzip -o -q`;
//   2. the same archive applied again, against the fresh installation;
//   3. an archive with 1% of its members changed: time against the fresh
//      installation, bytes fetched against the archive's size;
//   4. a server without range support: the download alone against `curl -o`,
//      and the whole update;
//   5. a signed release (the launcher holding the signer's key): a fresh
//      installation against the unsigned one, and 1% changed against it;
//   6. a repair of an installation with 1% of its files deleted: time against
//      the fresh installation, bytes fetched against the archive's size;
//   7. the quick look at PLAY over 10,000 recorded files (sizes and times only);
//   8. the peak resident memory of every update, each run in a process of its own;
//   9. an archive of two thousand mid-size members (50 to 300 KB, half random
//      bytes, half text, every one deflated as a plain packer does): a fresh
//      installation against `curl -o` followed by `unzip -o -q`, and against
//      the same followed by `sync` (the files on disk, as the updater leaves
//      them);
// and block-level updates, of releases packed by this build tree's
// `tallemor_publish pack` (signed, files over 8 MiB cut into chunks):
//  10. the files of case 1 packed: a fresh installation against `curl -o`
//      followed by `unzip -o -q`, and by `sync` too;
//  11. 1 MiB in the middle of its 640 MiB text member (deflated) replaced by
//      new text: bytes fetched in all, and the update's time against writing
//      that file's new content once (`cp` then `sync`);
//  12. a repair of 1 MiB overwritten in place in the middle of that member:
//      bytes fetched, the file exact afterwards;
//  13. a release of one 256 MiB stored member (random bytes), then 64 KiB
//      inserted at 1 MiB: the chunks the update fetched, those whose stored
//      bytes the ranges it requested cover whole (from nginx's log of the
//      ranges, placed against the chunk table; chunks covered in part are
//      told apart), and bytes fetched;
//  14. the flush points' cost: the packed archive's size against the same
//      files zipped by libzip at the publisher's level without chunking, and
//      the chunk tables' size (the release extension member) against the
//      bytes they describe.
// The installations of cases 10 to 13 are checked: their size, and the
// large files' BLAKE2b-256 against their sources'; a wrong one stops the bench.
// Everything it creates lives in one folder under /tmp and is removed at the end.
// A first fresh installation, not measured, warms the caches every later run
// finds warm.
//
// With --windows-build, each update and repair is the updater built for
// Windows (that build's bench/update_bench.exe) run under Wine, timed inside
// its process so Wine's start doesn't count; the other tools stay Linux's,
// and the steps measured inside this process (the download alone, the quick
// look) are left out.
//
// Usage: update_bench [--runs N] [--windows-build WINDOWS_BUILD_DIR]
//        update_bench (--update | --repair) LAUNCHER_DIR [REPORT]
//                     (internal: one update or repair, then exit)

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "chunk_table.h"
#include "installed_files.h"
#include "minisign_keys.h"
#include "minisign_signature.h"
#include "nginx_server.h"
#include "release_archive.h"
#include "release_extension.h"
#include "release_manifest.h"
#include "remote_access.h"
#include "repair.h"
#include "update_bench_child.h"
#include "update_check.h"
#include "zip_directory.h"
#include "zip_reader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = 1 << 20;

struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// Bytes deflate can't shrink.
void fill_random(std::vector<char>& block, Rng& rng) {
  for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
    std::uint64_t v = rng.next();
    std::memcpy(block.data() + i, &v, 8);
  }
}

// Text-like bytes deflate shrinks to about a third, with real work to do.
void fill_text(std::vector<char>& block, Rng& rng) {
  static const char* const WORDS[] = {"map",   "tile",   "sprite", "sound", "client", "spell",  "armour", "goblin",
                                      "quest", "dragon", "forest", "river", "castle", "shield", "potion", "scroll",
                                      "north", "south",  "east",   "west",  "level",  "skill",  "mana",   "health"};
  std::size_t at = 0;
  while (at < block.size()) {
    std::uint64_t v = rng.next();
    std::string piece = WORDS[v % 24];
    piece += (v >> 8) % 7 == 0 ? '\n' : ' ';
    if ((v >> 16) % 5 == 0) piece += std::to_string((v >> 24) % 100000);
    std::size_t n = std::min(piece.size(), block.size() - at);
    std::memcpy(block.data() + at, piece.data(), n);
    at += n;
  }
}

void write_generated(const fs::path& file, std::size_t size, bool compressible, Rng& rng) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::vector<char> block(std::min(size, MiB));
  std::size_t left = size;
  while (left > 0) {
    compressible ? fill_text(block, rng) : fill_random(block, rng);
    std::size_t n = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  if (!out) throw std::runtime_error("could not write " + file.string());
}

// A few thousand small files and a few big ones, half of the data compressible.
// Returns the small files' names.
std::vector<std::string> build_archive(const fs::path& sources, const fs::path& archive) {
  Rng rng{0x9E3779B97F4A7C15ull};
  std::vector<std::pair<std::string, bool>> members;  // name, compress
  for (int i = 0; i < 3000; ++i) {
    std::size_t size = 1024 + rng.next() % (64 * 1024);
    bool text = i % 2 == 0;
    std::string name = "data/set" + std::to_string(i % 40) + "/file" + std::to_string(i) + (text ? ".txt" : ".bin");
    write_generated(sources / name, size, text, rng);
    members.emplace_back(name, text);
  }
  write_generated(sources / "maps/world.bin", 400 * MiB, false, rng);
  members.emplace_back("maps/world.bin", false);
  write_generated(sources / "sound/music.bin", 300 * MiB, false, rng);
  members.emplace_back("sound/music.bin", false);
  write_generated(sources / "text/dialogue.txt", 640 * MiB, true, rng);
  members.emplace_back("text/dialogue.txt", true);

  int code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, compress] : members) {
    zip_source_t* source = zip_source_file(zip, (sources / name).c_str(), 0, -1);
    zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed");
    // What a packer ends up with: deflate where it helps, stored where it can't.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(zip) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(zip));
  std::vector<std::string> small;
  for (const auto& [name, compress] : members) {
    if (name.starts_with("data/")) small.push_back(name);
  }
  return small;
}

// Two thousand members of 50 to 300 KB in twenty folders, half random bytes
// and half text, every one deflated: many members that each inflate quickly.
void build_midsize_archive(const fs::path& sources, const fs::path& archive) {
  Rng rng{0xD1B54A32D192ED03ull};
  std::vector<std::string> members;
  for (int i = 0; i < 2000; ++i) {
    const std::size_t size = 50 * 1024 + rng.next() % (250 * 1024);
    const bool text = i % 2 == 1;
    std::string name = "assets/pack" + std::to_string(i % 20) + "/asset" + std::to_string(i) + (text ? ".txt" : ".bin");
    write_generated(sources / name, size, text, rng);
    members.push_back(name);
  }
  int code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& name : members) {
    zip_source_t* source = zip_source_file(zip, (sources / name).c_str(), 0, -1);
    zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed");
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(zip) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(zip));
}

// A copy of `archive` with every hundredth small member replaced by new
// content of the same kind; libzip copies the other members as they are.
void build_patched_archive(const fs::path& archive, const fs::path& patched, const std::vector<std::string>& small,
                           const fs::path& scratch, std::size_t& changed) {
  fs::copy_file(archive, patched, fs::copy_options::overwrite_existing);
  int code = 0;
  zip_t* zip = zip_open(patched.c_str(), 0, &code);
  if (zip == nullptr) throw std::runtime_error("zip_open failed");
  Rng rng{0x2545F4914F6CDD1Dull};
  changed = 0;
  for (std::size_t i = 0; i < small.size(); i += 100) {
    const auto file = scratch / ("patch" + std::to_string(i));
    const bool text = small[i].ends_with(".txt");
    write_generated(file, 1024 + rng.next() % (64 * 1024), text, rng);
    zip_int64_t index = zip_name_locate(zip, small[i].c_str(), 0);
    zip_source_t* source = zip_source_file(zip, file.c_str(), 0, -1);
    if (index < 0 || zip_file_replace(zip, static_cast<zip_uint64_t>(index), source, 0) != 0) {
      throw std::runtime_error("zip_file_replace failed");
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), text ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    ++changed;
  }
  if (zip_close(zip) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(zip));
}

// A copy of `archive` that is a signed release: every file member hashed into
// a manifest, signed with `key`, the two added as members.
void build_signed_archive(const fs::path& archive, const fs::path& signed_copy, const tallemor::SecretKey& key,
                          std::uint64_t sequence) {
  fs::copy_file(archive, signed_copy, fs::copy_options::overwrite_existing);
  int code = 0;
  zip_t* zip = zip_open(signed_copy.c_str(), 0, &code);
  if (zip == nullptr) throw std::runtime_error("zip_open failed");
  tallemor::ReleaseManifest manifest;
  manifest.version = "bench-signed-" + std::to_string(sequence);
  manifest.sequence = sequence;
  std::vector<char> buffer(MiB);
  for (zip_int64_t index = 0; index < zip_get_num_entries(zip, 0); ++index) {
    const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(index), 0);
    if (name.ends_with('/')) continue;
    zip_file_t* member = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
    if (member == nullptr) throw std::runtime_error("zip_fopen_index failed");
    tallemor::Blake2b256Hasher hasher;
    std::uint64_t size = 0;
    for (zip_int64_t got; (got = zip_fread(member, buffer.data(), buffer.size())) > 0;) {
      hasher.update(buffer.data(), static_cast<std::size_t>(got));
      size += static_cast<std::uint64_t>(got);
    }
    zip_fclose(member);
    manifest.files.push_back({name, size, hasher.finish()});
  }
  // Kept alive until zip_close, which reads the buffers.
  const std::string text = tallemor::serialise_release_manifest(manifest);
  const std::string signature = tallemor::sign_message(text, key, "bench release");
  for (const auto& [name, content] : {std::pair{tallemor::MANIFEST_MEMBER, &text},
                                      std::pair{tallemor::MANIFEST_SIGNATURE_MEMBER, &signature}}) {
    zip_source_t* source = zip_source_buffer(zip, content->data(), content->size(), 0);
    if (zip_file_add(zip, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(zip) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(zip));
}

// The same files as a plain packer zips them, for the flush points' cost:
// Deflate at the publisher's level for text, stored for random bytes (the
// choice pack makes for these), no chunking, names sorted as pack sorts them.
void build_plain_archive(const fs::path& sources, const fs::path& archive, int level) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), sources).generic_string());
  }
  std::sort(names.begin(), names.end());
  int code = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& name : names) {
    zip_source_t* source = zip_source_file(zip, (sources / name).c_str(), 0, -1);
    zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed");
    const bool text = name.ends_with(".txt");
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), text ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             text ? static_cast<zip_uint32_t>(level) : 0);
  }
  if (zip_close(zip) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(zip));
}

tallemor::Blake2b256 file_hash(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("could not read " + file.string());
  tallemor::Blake2b256Hasher hasher;
  std::vector<char> buffer(4 * MiB);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    hasher.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error("could not read " + file.string());
  return hasher.finish();
}

// The hashes of several files, each read by a thread of its own.
std::vector<tallemor::Blake2b256> file_hashes(const std::vector<fs::path>& files) {
  std::vector<std::future<tallemor::Blake2b256>> hashing;
  for (const auto& file : files) hashing.push_back(std::async(std::launch::async, [file] { return file_hash(file); }));
  std::vector<tallemor::Blake2b256> hashes;
  for (auto& hash : hashing) hashes.push_back(hash.get());
  return hashes;
}

void copy_bytes(std::ifstream& in, std::ofstream& out, std::uint64_t count) {
  std::vector<char> buffer(4 * MiB);
  while (count > 0) {
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(count, buffer.size()));
    if (!in.read(buffer.data(), n)) throw std::runtime_error("short read while copying");
    out.write(buffer.data(), n);
    count -= static_cast<std::uint64_t>(n);
  }
}

// `changed` is `old` with `length` bytes at `at` replaced (`insert` false) or
// with `length` bytes inserted there, new content of the kind `text` says.
void write_edited(const fs::path& old, const fs::path& changed, std::uint64_t at, std::size_t length, bool insert,
                  bool text, Rng& rng) {
  const std::uint64_t size = fs::file_size(old);
  if (at + (insert ? 0 : length) > size) throw std::runtime_error("edit past the end of " + old.string());
  fs::create_directories(changed.parent_path());
  std::ifstream in(old, std::ios::binary);
  std::ofstream out(changed, std::ios::binary | std::ios::trunc);
  copy_bytes(in, out, at);
  std::vector<char> piece(length);
  text ? fill_text(piece, rng) : fill_random(piece, rng);
  out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  if (!insert) in.seekg(static_cast<std::streamoff>(at + length));
  copy_bytes(in, out, size - at - (insert ? 0 : length));
  if (!out) throw std::runtime_error("could not write " + changed.string());
}

// Damage as a failing disk or a stray write leaves it: `length` random bytes
// written over `file` at `at`, its size the same.
void overwrite_in_place(const fs::path& file, std::uint64_t at, std::size_t length, Rng& rng) {
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> piece(length);
  fill_random(piece, rng);
  io.seekp(static_cast<std::streamoff>(at));
  io.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  if (!io) throw std::runtime_error("could not damage " + file.string());
}

// One member of an archive: its sizes, where its stored bytes start, and for
// a signed release its chunk table (empty when it has none).
struct PackedMember {
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t data_offset = 0;
  tallemor::ChunkTable table;
};

// Where its bytes lie, from the directory and the local header, as the launcher finds them.
PackedMember member_in(const fs::path& archive, const std::string& name) {
  const tallemor::ZipReader reader(archive);
  PackedMember member;
  std::ifstream in(archive, std::ios::binary);
  auto read_at = [&](std::uint64_t offset, std::uint64_t length) {
    std::string bytes(length, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(length))) throw std::runtime_error("could not read " + archive.string());
    return bytes;
  };
  const std::uint64_t archive_size = fs::file_size(archive);
  const std::uint64_t tail_length = std::min<std::uint64_t>(archive_size, 128 * 1024);
  const auto place = tallemor::find_central_directory(read_at(archive_size - tail_length, tail_length),
                                                      archive_size - tail_length);
  const auto headers = tallemor::member_header_offsets(read_at(place.offset, place.size), place.entries);
  for (std::uint64_t index = 0; index < reader.member_count(); ++index) {
    if (reader.member_name(index) != name) continue;
    const auto stat = reader.member_stat(index);
    member.size = stat.size;
    member.compressed_size = stat.compressed_size;
    const std::uint64_t header = headers.at(static_cast<std::size_t>(index));
    member.data_offset = tallemor::member_data_offset(read_at(header, tallemor::LOCAL_HEADER_SIZE), header);
    return member;
  }
  throw std::runtime_error("no member " + name + " in " + archive.string());
}

// The same with its chunk table, from the release extension the signature covers.
PackedMember packed_member(const fs::path& archive, const std::string& name, const tallemor::PublicKey& key) {
  PackedMember member = member_in(archive, name);
  const tallemor::ZipReader reader(archive);
  const auto release = tallemor::read_signed_manifest(reader, {key}, std::chrono::system_clock::now());
  const auto extension = tallemor::read_release_extension(reader, release.manifest);
  if (extension.chunked) {
    if (const auto* table = extension.chunked->find(name)) member.table = *table;
  }
  return member;
}

// The byte ranges (first, last) requested of `path`, a file of `size` bytes,
// in the lines of nginx's ranges log from line `from` on; `from` moves past them.
std::vector<std::pair<std::uint64_t, std::uint64_t>> requested_ranges(const fs::path& log, const std::string& path,
                                                                      std::uint64_t size, std::size_t& from) {
  std::ifstream in(log);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::string line;
  std::size_t number = 0;
  for (; std::getline(in, line); ++number) {
    if (number < from) continue;
    const auto space = line.find(' ');
    if (space == std::string::npos || line.substr(0, space) != path) continue;
    std::string spec = line.substr(space + 1);
    if (!spec.starts_with("bytes=")) continue;
    spec.erase(0, 6);
    for (std::size_t at = 0; at < spec.size();) {
      const std::size_t comma = std::min(spec.find(',', at), spec.size());
      const std::string one = spec.substr(at, comma - at);
      const auto dash = one.find('-');
      if (dash == std::string::npos || one.size() == 1) throw std::runtime_error("a range the bench can't read: " + one);
      if (dash == 0) {  // the last N bytes
        const std::uint64_t last = std::min<std::uint64_t>(std::stoull(one.substr(1)), size);
        ranges.emplace_back(size - last, size - 1);
      } else {
        const std::uint64_t first = std::stoull(one.substr(0, dash));
        ranges.emplace_back(first, dash + 1 == one.size() ? size - 1 : std::stoull(one.substr(dash + 1)));
      }
      at = comma + 1;
    }
  }
  from = number;
  return ranges;
}

std::size_t line_count(const fs::path& file) {
  std::ifstream in(file);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// The member's chunks the requested ranges touch, each with how many of its
// stored bytes they cover: a chunk's stored bytes run from its stored offset
// to the next one's (the last's to the member's stored end).
struct TouchedChunk {
  std::size_t index = 0;
  std::uint64_t length = 0;  // stored bytes
  std::uint64_t covered = 0;
};

std::vector<TouchedChunk> chunks_touched(const PackedMember& member,
                                         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
  std::vector<TouchedChunk> touched;
  const auto& chunks = member.table.chunks;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::uint64_t first = member.data_offset + chunks[i].stored_offset;
    const std::uint64_t end =
        member.data_offset + (i + 1 < chunks.size() ? chunks[i + 1].stored_offset : member.compressed_size);
    // Ranges may overlap one another: the bytes covered are counted once.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> inside;
    for (const auto& [from, to] : ranges) {
      if (from < end && to >= first) inside.emplace_back(std::max(from, first), std::min(to + 1, end));
    }
    if (inside.empty()) continue;
    std::sort(inside.begin(), inside.end());
    std::uint64_t covered = 0, reached = first;
    for (const auto& [from, to] : inside) {
      if (to > reached) covered += to - std::max(from, reached);
      reached = std::max(reached, to);
    }
    touched.push_back({i, end - first, covered});
  }
  return touched;
}

struct ChildResult {
  double seconds;
  long max_rss_kib;
};

ChildResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  for (const auto& e : extra_env) env_strings.push_back(e);
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);

  auto started = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) {
    throw std::runtime_error("could not start " + argv[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) throw std::runtime_error("wait4 failed");
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return {seconds, usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void fresh_folder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Start every run with the previous run's writes on disk, not in flight.
  ::sync();
}

std::uintmax_t tree_size(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// Where the children come from: this program, or the Windows build's under Wine.
struct ChildProgram {
  fs::path self;
  fs::path windows_build;  // empty: Linux

  // Runs one update or repair ("--update", "--repair"); its time and memory
  // as the process measured them under Wine, as seen from here on Linux.
  ChildResult run(const std::string& mode, const fs::path& launcher, const fs::path& work) const {
    if (windows_build.empty()) {
      return run_child({self.string(), mode, launcher.string()}, {"TMPDIR=" + (work / "tmp").string()});
    }
    const fs::path report = work / "child-report.txt";
    fs::remove(report);
    run_child({(windows_build / "wine-run.sh").string(), (windows_build / "bench" / "update_bench.exe").string(), mode,
               launcher.string(), report.string()});
    ChildResult result{};
    if (!(std::ifstream(report) >> result.seconds >> result.max_rss_kib)) throw std::runtime_error("no report from the Windows child");
    return result;
  }
};

// The quick look at PLAY: the installed-files record of `count` small files
// loaded and compared with the disk; the median of five looks, in seconds.
double quick_look_seconds(const fs::path& folder, int count) {
  fs::create_directories(folder / "game");
  tallemor::InstalledFiles record;
  for (int i = 0; i < count; ++i) {
    const std::string relative = "data/" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".dat";
    const fs::path file = folder / "game" / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(64, static_cast<char>('a' + i % 26));
    record.record(relative, file, 64, 0);
  }
  const fs::path record_file = folder / tallemor::INSTALLED_FILES_RECORD;
  record.save_quietly(record_file);
  std::vector<double> looks;
  for (int look = 0; look < 5; ++look) {
    const auto started = Clock::now();
    const auto loaded = tallemor::InstalledFiles::load(record_file);
    const bool same = loaded.matches_disk(folder / "game");
    looks.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    if (!same || loaded.size() != static_cast<std::size_t>(count)) throw std::runtime_error("the quick look saw a change");
  }
  fs::remove_all(folder);
  return median(looks);
}

}  // namespace

int main(int argc, char** argv) {
  // Loopback must not go through a proxy from the environment; children inherit this.
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  if (const int code = tallemor::bench::run_child_mode(argc, argv); code >= 0) return code;
  int runs = 1;
  fs::path windows_build;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--windows-build") windows_build = fs::absolute(argv[i + 1]);
  }
  const bool windows = !windows_build.empty();
  if (windows && !fs::exists(windows_build / "bench" / "update_bench.exe")) {
    std::cerr << "no bench/update_bench.exe in " << windows_build << "\n";
    return 1;
  }
  if (!tallemor::testing::NginxServer::program()) {
    std::cerr << "nginx is not installed (Debian package nginx-light)\n";
    return 1;
  }

  char work_template[] = "/tmp/tallemor-bench-XXXXXX";
  if (mkdtemp(work_template) == nullptr) return 1;
  const fs::path work = work_template;
  const ChildProgram children{fs::read_symlink("/proc/self/exe"), windows_build};
  int exit_code = 0;
  try {
    std::cout << "Building the archives in " << work << " ..." << std::endl;
    const auto archive = work / "game.zip";
    const auto patched = work / "game-patched.zip";
    const auto small = build_archive(work / "sources", archive);
    const auto content_size = tree_size(work / "sources");
    const tallemor::SecretKey key = tallemor::SecretKey::generate();

    // The same files packed by the publisher (signed, large files in chunks),
    // and again with 1 MiB in the middle of the text member changed; a
    // release of one 256 MiB stored member, and again with 64 KiB inserted
    // at 1 MiB; the same files zipped at the publisher's level without
    // chunking. Packed in the background while the other archives are built.
    const fs::path key_file = work / "release.key";
    std::ofstream(key_file, std::ios::binary) << tallemor::secret_key_file_text(key, tallemor::SecretBytes{}).view();
    auto pack = [&key_file](const fs::path& from, const fs::path& to, const std::string& version, int sequence) {
      return std::async(std::launch::async, [=] {
        return run_child({TALLEMOR_PUBLISH_PROGRAM, "pack", from.string(), to.string(), "--version", version,
                          "--sequence", std::to_string(sequence), "--secret-key", key_file.string()})
            .seconds;
      });
    };
    const std::string dialogue = "text/dialogue.txt";
    const std::vector<std::string> big_files = {"maps/world.bin", "sound/music.bin", dialogue};
    const auto packed = work / "game-packed.zip";
    const auto packed_changed = work / "game-packed-changed.zip";
    const auto plain = work / "game-plain.zip";
    const auto stored = work / "stored.zip";
    const auto stored_inserted = work / "stored-inserted.zip";
    const std::string stored_file = "data/stored.bin";
    const std::uint64_t dialogue_size = fs::file_size(work / "sources" / dialogue);
    const std::uint64_t middle = dialogue_size / 2 - MiB / 2;
    fs::copy(work / "sources", work / "sources-changed", fs::copy_options::recursive | fs::copy_options::create_hard_links);
    fs::remove(work / "sources-changed" / dialogue);  // its own file, not the original's link
    Rng edits{0x8CB92BA72F3D8DD7ull};
    write_edited(work / "sources" / dialogue, work / "sources-changed" / dialogue, middle, MiB, false, true, edits);
    write_generated(work / "sources-stored" / stored_file, 256 * MiB, false, edits);
    write_edited(work / "sources-stored" / stored_file, work / "sources-stored-inserted" / stored_file, MiB, 64 * 1024,
                 true, false, edits);
    std::vector<std::future<double>> packing;
    packing.push_back(pack(work / "sources", packed, "bench-packed-1", 1));
    packing.push_back(pack(work / "sources-changed", packed_changed, "bench-packed-2", 2));
    packing.push_back(pack(work / "sources-stored", stored, "bench-stored-1", 1));
    packing.push_back(pack(work / "sources-stored-inserted", stored_inserted, "bench-stored-2", 2));
    auto plain_zipping = std::async(std::launch::async, [&] { build_plain_archive(work / "sources", plain, 6); });
    // What the installed files must hold afterwards, hashed from the sources.
    auto expecting = std::async(std::launch::async, [&] {
      std::vector<fs::path> files;
      for (const auto& name : big_files) files.push_back(work / "sources" / name);
      files.push_back(work / "sources-changed" / dialogue);
      files.push_back(work / "sources-stored" / stored_file);
      files.push_back(work / "sources-stored-inserted" / stored_file);
      return file_hashes(files);
    });

    std::size_t changed = 0;
    fs::create_directories(work / "patch");
    build_patched_archive(archive, patched, small, work / "patch", changed);
    fs::remove_all(work / "patch");
    const auto signed_archive = work / "game-signed.zip";
    const auto signed_patched = work / "game-patched-signed.zip";
    build_signed_archive(archive, signed_archive, key, 1);
    build_signed_archive(patched, signed_patched, key, 2);
    const auto midsize = work / "game-midsize.zip";
    build_midsize_archive(work / "midsize-sources", midsize);
    const auto midsize_content = tree_size(work / "midsize-sources");
    fs::remove_all(work / "midsize-sources");
    const auto archive_size = fs::file_size(archive);
    const double archive_mib = static_cast<double>(archive_size) / MiB;
    std::cout << "Archive: " << archive_size / MiB << " MiB, content " << content_size / MiB << " MiB, "
              << small.size() + 3 << " members; patched archive changes " << changed << " of them" << std::endl;

    double packing_seconds = 0;
    for (auto& one : packing) packing_seconds = std::max(packing_seconds, one.get());
    plain_zipping.get();
    const auto expected = expecting.get();
    const std::vector<tallemor::Blake2b256> packed_hashes(expected.begin(), expected.begin() + 3);
    std::vector<tallemor::Blake2b256> changed_hashes = packed_hashes;
    changed_hashes[2] = expected[3];
    const tallemor::Blake2b256 stored_hash = expected[4];
    const tallemor::Blake2b256 stored_inserted_hash = expected[5];
    const auto stored_size = fs::file_size(work / "sources-stored" / stored_file);
    const auto stored_inserted_size = fs::file_size(work / "sources-stored-inserted" / stored_file);
    for (const char* sources : {"sources", "sources-changed", "sources-stored", "sources-stored-inserted"}) {
      fs::remove_all(work / sources);
    }
    // The packed release as a launcher reads it: its tables, and where the members' bytes lie.
    const PackedMember packed_dialogue = packed_member(packed, dialogue, key.public_key());
    const PackedMember plain_dialogue = member_in(plain, dialogue);
    const PackedMember extension_member =
        member_in(packed, std::string(tallemor::RELEASE_EXTENSION_MEMBER));
    const PackedMember stored_old = packed_member(stored, stored_file, key.public_key());
    const PackedMember stored_new = packed_member(stored_inserted, stored_file, key.public_key());
    std::uint64_t described = 0;
    std::size_t table_chunks = 0, tables = 0;
    for (const auto& name : big_files) {
      const auto table = packed_member(packed, name, key.public_key()).table;
      if (table.chunks.empty()) throw std::runtime_error("the publisher cut no chunks for " + name);
      described += table.size();
      table_chunks += table.chunks.size();
      ++tables;
    }
    if (stored_new.table.chunks.empty() || stored_new.compressed_size != stored_new.size) {
      throw std::runtime_error("the stored member was not packed stored and in chunks");
    }
    // The chunks of the inserted release the old file doesn't hold: what the update needs at least.
    std::vector<std::size_t> stored_new_chunks;
    for (std::size_t i = 0; i < stored_new.table.chunks.size(); ++i) {
      const auto& chunk = stored_new.table.chunks[i];
      if (std::none_of(stored_old.table.chunks.begin(), stored_old.table.chunks.end(),
                       [&](const auto& old) { return old.hash == chunk.hash && old.length == chunk.length; })) {
        stored_new_chunks.push_back(i);
      }
    }
    const std::size_t stored_missing = stored_new_chunks.size();
    std::cout << "Packed by the publisher in " << packing_seconds << " s (four releases side by side): "
              << fs::file_size(packed) / MiB << " MiB, the same zipped without chunking " << fs::file_size(plain) / MiB
              << " MiB; " << table_chunks << " chunks in " << tables << " tables" << std::endl;

    tallemor::testing::NginxServer nginx(work / "nginx");
    const auto www = nginx.root();
    int publication = 0;
    auto publish = [&](const fs::path& file, const std::string& name) {
      const auto fresh = www / (name + ".new");
      fs::copy_file(file, fresh, fs::copy_options::overwrite_existing);
      // A distinct time for each publication, so the validator changes with the content.
      fs::last_write_time(fresh, fs::file_time_type::clock::now() - std::chrono::hours(1) +
                                     std::chrono::seconds(++publication));
      fs::rename(fresh, www / name);
    };
    auto publish_version = [&](const std::string& text) {
      std::ofstream(work / "version.txt") << text;
      publish(work / "version.txt", "version.txt");
    };
    const auto launcher = work / "launcher";
    const auto ours = work / "ours";
    auto configure = [&](const std::string& archive_path, bool with_key = false) {
      fs::create_directories(launcher);
      std::ofstream properties(launcher / "launcher.properties");
      properties << "gameDirectory=" << ours.string() << "\nversionFileUrl=" << nginx.url("/version.txt")
                 << "\ngameArchiveUrl=" << nginx.url(archive_path) << "\n";
      if (with_key) properties << "updatePublicKey=" << tallemor::public_key_line(key.public_key()) << "\n";
    };
    long peak_rss_kib = 0;
    std::uint64_t sent_before = nginx.bytes_sent();
    // The launcher's updater in a child of its own: "--update" or "--repair".
    auto run_updater = [&](const char* mode, const std::string& label, std::uint64_t& sent) {
      ::sync();
      auto child = children.run(mode, launcher, work);
      const std::uint64_t total = nginx.bytes_sent();
      sent = total - sent_before;
      sent_before = total;
      peak_rss_kib = std::max(peak_rss_kib, child.max_rss_kib);
      if (!fs::is_empty(work / "tmp")) throw std::runtime_error("the temporary archive was left behind");
      std::cout << "  " << label << ": " << child.seconds << " s, " << static_cast<double>(sent) / MiB
                << " MiB sent, peak RSS " << child.max_rss_kib / 1024 << " MiB" << std::endl;
      return child.seconds;
    };
    auto update = [&](const std::string& label, std::uint64_t& sent) { return run_updater("--update", label, sent); };
    auto curl = [&](const std::string& path, const fs::path& destination) {
      ::sync();
      const double seconds = run_child({"curl", "-s", "-f", "--noproxy", "*", "-o", destination.string(), nginx.url(path)}).seconds;
      sent_before = nginx.bytes_sent();
      return seconds;
    };
    // An installation from nothing, of `archive_path` as published.
    auto start_afresh = [&](const std::string& archive_path, bool with_key = false) {
      fs::remove_all(ours);
      fs::remove_all(launcher);
      fs::create_directories(ours);
      configure(archive_path, with_key);
    };
    // What the tools take for the same: curl -o, then unzip -o -q; when
    // `durable`, then sync too, the files on disk as the updater leaves them
    // (returned second; nothing when not `durable`).
    auto curl_and_unzip = [&](const std::string& label, bool durable = false) {
      const auto download = work / "download.zip";
      fresh_folder(work / "theirs");
      double seconds = curl("/game.zip", download);
      seconds += run_child({"unzip", "-o", "-q", download.string(), "-d", (work / "theirs").string()}).seconds;
      const double synced = durable ? seconds + run_child({"sync"}).seconds : 0.0;
      fs::remove(download);
      fs::remove_all(work / "theirs");
      std::cout << "  " << label << "curl -o + unzip -o -q: " << seconds << " s";
      if (durable) std::cout << ", then sync: " << synced << " s";
      std::cout << std::endl;
      return std::pair{seconds, synced};
    };
    // The installation holds `size` bytes in all, and `files` with these hashes.
    auto check_installed = [&](std::uintmax_t size, const std::vector<std::string>& files,
                               const std::vector<tallemor::Blake2b256>& hashes, const std::string& what) {
      if (tree_size(ours) != size) throw std::runtime_error("installed size differs (" + what + ")");
      std::vector<fs::path> paths;
      for (const auto& name : files) paths.push_back(ours / name);
      if (file_hashes(paths) != hashes) throw std::runtime_error("installed content differs (" + what + ")");
    };
    const auto ranges_log = nginx.ranges_log();
    std::size_t ranges_seen = 0;
    fs::create_directories(work / "tmp");

    std::vector<double> fresh, tools, again, patch, patch_share, download_ours, download_curl, fallback, signed_fresh,
        signed_patch, repair, repair_share, midsize_fresh, midsize_tools, midsize_durable, packed_fresh, packed_tools,
        packed_durable, text_update, text_sent, text_copy, stored_chunks, stored_partly, stored_sent, text_repair, text_repair_sent;
    {
      std::uint64_t sent = 0;
      publish(archive, "game.zip");
      publish_version("bench-warm-up");
      fs::create_directories(ours);
      configure("/game.zip");
      update("warm-up (not counted)", sent);
    }
    for (int run = 0; run < runs; ++run) {
      std::cout << "Run " << run + 1 << ":" << std::endl;
      std::uint64_t sent = 0;
      // 1. Fresh installation against curl -o then unzip -o -q.
      publish(archive, "game.zip");
      publish_version("bench-1");
      start_afresh("/game.zip");
      fresh.push_back(update("fresh installation", sent));
      if (tree_size(ours) != content_size) throw std::runtime_error("installed size differs");
      tools.push_back(curl_and_unzip("").first);

      // 2. The same archive again.
      publish(archive, "game.zip");
      publish_version("bench-1-again");
      again.push_back(update("unchanged archive again", sent));

      // 3. One member in a hundred changed.
      publish(patched, "game.zip");
      publish_version("bench-2");
      patch.push_back(update("1% of members changed", sent));
      patch_share.push_back(static_cast<double>(sent) / static_cast<double>(archive_size));

      // 6. A repair of one file in a hundred deleted (an antivirus quarantine).
      std::size_t deleted = 0;
      for (std::size_t i = 0; i < small.size(); i += 100) deleted += fs::remove(ours / small[i]) ? 1 : 0;
      repair.push_back(run_updater("--repair", "repair of " + std::to_string(deleted) + " deleted files", sent));
      repair_share.push_back(static_cast<double>(sent) / static_cast<double>(archive_size));

      // 4. A server without ranges: the download alone (ours, curl, curl, ours,
      // so that neither always goes first), then a whole update.
      const auto download = work / "download.zip";
      auto ours_download = [&] {
        ::sync();
        auto started = Clock::now();
        tallemor::_download_file(nginx.url("/whole/game.zip"), download,
                                 tallemor::TransferPolicy{std::chrono::seconds(120), 0, {}});
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (fs::file_size(download) != fs::file_size(patched)) throw std::runtime_error("download size differs");
        fs::remove(download);
        return seconds;
      };
      auto curl_download = [&] {
        const double seconds = curl("/whole/game.zip", download);
        fs::remove(download);
        return seconds;
      };
      if (!windows) {
        double ours_total = ours_download();
        double curl_total = curl_download();
        curl_total += curl_download();
        ours_total += ours_download();
        sent_before = nginx.bytes_sent();
        download_ours.push_back(ours_total / 2);
        download_curl.push_back(curl_total / 2);
        std::cout << "  download without ranges (mean of two): ours " << download_ours.back() << " s, curl -o "
                  << download_curl.back() << " s" << std::endl;
      }
      fs::remove_all(ours);
      fs::create_directories(ours);
      fs::remove(launcher / tallemor::INSTALLED_FILES_RECORD);
      configure("/whole/game.zip");
      publish_version("bench-3");
      fallback.push_back(update("fresh installation without ranges", sent));

      // 5. A signed release: fresh, then 1% changed.
      publish(signed_archive, "game.zip");
      publish_version("bench-signed-1");
      start_afresh("/game.zip", true);
      signed_fresh.push_back(update("signed fresh installation", sent));
      publish(signed_patched, "game.zip");
      publish_version("bench-signed-2");
      signed_patch.push_back(update("signed, 1% of members changed", sent));

      // 9. Many mid-size members: fresh installation against curl -o then unzip -o -q.
      publish(midsize, "game.zip");
      publish_version("bench-midsize");
      start_afresh("/game.zip");
      midsize_fresh.push_back(update("mid-size members, fresh installation", sent));
      if (tree_size(ours) != midsize_content) throw std::runtime_error("installed size differs (mid-size members)");
      const auto [midsize_plain, midsize_synced] = curl_and_unzip("mid-size members, ", true);
      midsize_tools.push_back(midsize_plain);
      midsize_durable.push_back(midsize_synced);

      // 10. Packed by the publisher: fresh installation against the tools,
      // and against them with the files on disk.
      publish(packed, "game.zip");
      publish_version("bench-packed-1");
      start_afresh("/game.zip", true);
      packed_fresh.push_back(update("packed by the publisher, fresh installation", sent));
      check_installed(content_size, big_files, packed_hashes, "packed by the publisher");
      const auto [packed_plain, packed_synced] = curl_and_unzip("packed by the publisher, ", true);
      packed_tools.push_back(packed_plain);
      packed_durable.push_back(packed_synced);

      // 11. 1 MiB changed in the middle of the text member; against writing
      // that file's new content once, to disk.
      publish(packed_changed, "game.zip");
      publish_version("bench-packed-2");
      text_update.push_back(update("packed, 1 MiB of the text member changed", sent));
      text_sent.push_back(static_cast<double>(sent));
      check_installed(content_size, big_files, changed_hashes, "1 MiB of the text member changed");
      {
        const auto copy = work / "copy-of-dialogue.txt";
        ::sync();
        const double copying = run_child({"cp", (ours / dialogue).string(), copy.string()}).seconds;
        const double syncing = run_child({"sync"}).seconds;
        if (file_hash(copy) != changed_hashes[2]) throw std::runtime_error("the copy of the text member differs");
        fs::remove(copy);
        text_copy.push_back(copying + syncing);
        std::cout << "  cp of the new text member + sync: " << copying << " s + " << syncing << " s" << std::endl;
      }

      // 12. A repair of 1 MiB damaged in place in the middle of the text member.
      overwrite_in_place(ours / dialogue, middle, MiB, edits);
      if (file_hash(ours / dialogue) == changed_hashes[2]) throw std::runtime_error("the damage changed nothing");
      text_repair.push_back(run_updater("--repair", "repair of 1 MiB damaged in the text member", sent));
      text_repair_sent.push_back(static_cast<double>(sent));
      check_installed(content_size, big_files, changed_hashes, "repair of the text member");

      // 13. 64 KiB inserted at 1 MiB into a 256 MiB stored member: the chunks
      // its ranges cover, from nginx's log of the ranges requested.
      publish(stored, "game.zip");
      publish_version("bench-stored-1");
      start_afresh("/game.zip", true);
      update("stored member, fresh installation", sent);
      check_installed(stored_size, {stored_file}, {stored_hash}, "stored member");
      publish(stored_inserted, "game.zip");
      publish_version("bench-stored-2");
      ranges_seen = line_count(ranges_log);
      update("stored member, 64 KiB inserted at 1 MiB", sent);
      stored_sent.push_back(static_cast<double>(sent));
      const auto ranges = requested_ranges(ranges_log, "/game.zip", fs::file_size(stored_inserted), ranges_seen);
      // A chunk counts as fetched when the ranges cover all its stored bytes;
      // one covered in part is told apart (the read of the archive's last
      // 128 KiB, its end records, covers the end of a member that ends near them).
      const auto touched = chunks_touched(stored_new, ranges);
      const auto whole = std::count_if(touched.begin(), touched.end(),
                                       [](const TouchedChunk& chunk) { return chunk.covered == chunk.length; });
      stored_chunks.push_back(static_cast<double>(whole));
      stored_partly.push_back(static_cast<double>(touched.size()) - static_cast<double>(whole));
      check_installed(stored_inserted_size, {stored_file}, {stored_inserted_hash}, "64 KiB inserted");
      std::cout << "  its " << ranges.size() << " ranges cover " << stored_chunks.back() << " whole and "
                << stored_partly.back() << " in part of the "
                << stored_new.table.chunks.size() << " chunks (" << stored_missing << " not in the old file:";
      for (const auto index : stored_new_chunks) std::cout << ' ' << index;
      std::cout << "); ranges";
      for (std::size_t i = 0; i < ranges.size() && i < 12; ++i) std::cout << ' ' << ranges[i].first << '-' << ranges[i].second;
      std::cout << (ranges.size() > 12 ? " ..." : "") << "; the member's stored bytes " << stored_new.data_offset << '-'
                << stored_new.data_offset + stored_new.compressed_size - 1 << "; chunks touched (index: bytes covered of its length):";
      for (const auto& chunk : touched) std::cout << ' ' << chunk.index << ": " << chunk.covered << " of " << chunk.length;
      std::cout << std::endl;
    }
    fs::remove_all(ours);

    if (windows) std::printf("\nThe updater built for Windows, under Wine (see the top of update_bench.cpp):");
    std::printf("\nMedians of %d run(s), archive %.0f MiB (content %.0f MiB), %zu members, %zu changed by the patch:\n",
                runs, archive_mib, static_cast<double>(content_size) / MiB, small.size() + 3, changed);
    std::printf("  fresh installation: ours %.2f s, curl -o + unzip -o -q %.2f s; ratio %.2f (target >= 3.0)\n",
                median(fresh), median(tools), median(tools) / median(fresh));
    std::printf("  mid-size members (archive %.0f MiB, content %.0f MiB), fresh installation: ours %.2f s, curl -o + unzip -o -q %.2f s; ratio %.2f (target >= 3.0)\n",
                static_cast<double>(fs::file_size(midsize)) / MiB, static_cast<double>(midsize_content) / MiB,
                median(midsize_fresh), median(midsize_tools), median(midsize_tools) / median(midsize_fresh));
    std::printf("  mid-size members, durable: curl -o + unzip -o -q + sync %.2f s; ratio %.2f (target >= 3.0)\n",
                median(midsize_durable), median(midsize_durable) / median(midsize_fresh));
    std::printf("  unchanged archive again: %.3f s; %.1fx faster than the fresh installation (target >= 50)\n",
                median(again), median(fresh) / median(again));
    std::printf("  1%% changed: %.3f s = %.2f%% of the fresh installation (target <= 2%%); fetched %.3f%% of the archive (target <= 2%%)\n",
                median(patch), 100 * median(patch) / median(fresh), 100 * median(patch_share));
    if (!windows) {
      std::printf("  download without ranges: ours %.2f s, curl -o %.2f s; ratio %.2f (target >= 1.1)\n",
                  median(download_ours), median(download_curl), median(download_curl) / median(download_ours));
    }
    std::printf("  fresh installation without ranges: %.2f s\n", median(fallback));
    std::printf("  signed fresh installation: %.2f s = %.3fx the unsigned one (target <= 1.10)\n", median(signed_fresh),
                median(signed_fresh) / median(fresh));
    std::printf("  signed, 1%% changed: %.3f s = %.2f%% of the signed fresh installation (target <= 2%%)\n",
                median(signed_patch), 100 * median(signed_patch) / median(signed_fresh));
    std::printf("  repair of 1%% deleted files: %.3f s = %.2f%% of the fresh installation (target <= 5%%); fetched %.3f%% of the archive (target <= 2%%)\n",
                median(repair), 100.0 * median(repair) / median(fresh), 100.0 * median(repair_share));
    if (!windows) {
      const double look = quick_look_seconds(work / "quick-look", 10000);
      std::printf("  quick look at PLAY over 10,000 recorded files: %.1f ms (target < 50 ms)\n", look * 1000.0);
    }
    std::printf("  packed by the publisher (archive %.0f MiB, %zu chunks in %zu tables), fresh installation: ours %.2f s, curl -o + unzip -o -q %.2f s; ratio %.2f (target >= 5.0)\n",
                static_cast<double>(fs::file_size(packed)) / MiB, table_chunks, tables, median(packed_fresh),
                median(packed_tools), median(packed_tools) / median(packed_fresh));
    std::printf("  packed by the publisher, durable: curl -o + unzip -o -q + sync %.2f s; ratio %.2f\n",
                median(packed_durable), median(packed_durable) / median(packed_fresh));
    std::printf("  packed, 1 MiB changed in the middle of the %.0f MiB text member: fetched %.2f MiB (target <= 4 MiB); %.2f s = %.2fx writing that file once (cp + sync %.2f s; target <= 1.5)\n",
                static_cast<double>(dialogue_size) / MiB, median(text_sent) / MiB, median(text_update),
                median(text_update) / median(text_copy), median(text_copy));
    std::printf("  packed, 64 KiB inserted at 1 MiB into a %.0f MiB stored member: %.0f of its %zu chunks fetched (target <= 3; %zu not in the old file; %.0f more covered in part); fetched %.2f MiB\n",
                static_cast<double>(stored_size) / MiB, median(stored_chunks), stored_new.table.chunks.size(),
                stored_missing, median(stored_partly), median(stored_sent) / MiB);
    std::printf("  repair of 1 MiB damaged in the middle of the text member: fetched %.2f MiB (target <= 4 MiB), %.2f s; the file exact afterwards\n",
                median(text_repair_sent) / MiB, median(text_repair));
    // 14. What the flush points and the tables cost.
    const auto packed_bytes = fs::file_size(packed);
    const auto plain_bytes = fs::file_size(plain);
    std::printf("  flush points: the packed archive %ju bytes against the same files zipped by libzip at level 6 without chunking %ju bytes: %+.3f%% (target <= 0.5%%; the packed one holds its manifest, signature and tables too); the text member %ju against %ju stored bytes: %+.3f%%\n",
                static_cast<std::uintmax_t>(packed_bytes), static_cast<std::uintmax_t>(plain_bytes),
                100.0 * (static_cast<double>(packed_bytes) - static_cast<double>(plain_bytes)) / static_cast<double>(plain_bytes),
                static_cast<std::uintmax_t>(packed_dialogue.compressed_size),
                static_cast<std::uintmax_t>(plain_dialogue.compressed_size),
                100.0 * (static_cast<double>(packed_dialogue.compressed_size) - static_cast<double>(plain_dialogue.compressed_size)) /
                    static_cast<double>(plain_dialogue.compressed_size));
    std::printf("  chunk tables: %s of %ju bytes = %.4f%% of the %ju bytes they describe (target <= 0.1%%)\n",
                std::string(tallemor::RELEASE_EXTENSION_MEMBER).c_str(), static_cast<std::uintmax_t>(extension_member.size),
                100.0 * static_cast<double>(extension_member.size) / static_cast<double>(described),
                static_cast<std::uintmax_t>(described));
    std::printf("  peak resident memory of any update: %.1f MiB (target < 96 MiB)\n", peak_rss_kib / 1024.0);
  } catch (const std::exception& failure) {
    std::cerr << "benchmark failed: " << failure.what() << "\n";
    exit_code = 1;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return exit_code;
}
