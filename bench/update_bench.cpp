// Measures the updater against the usual command-line tools on one machine:
//   1. extraction of a ~1 GiB archive into an empty folder against `unzip -o -q`;
//   2. a full update over loopback (download plus extraction) against
//      `curl -o` followed by `unzip -o -q`;
//   3. the peak resident memory of the whole update, run in a process of its own.
// Everything it creates lives in one folder under /tmp and is removed at the end.
//
// Usage: update_bench [--runs N] [--keep-archive PATH]
//        update_bench --update LAUNCHER_DIR   (internal: one update, then exit)

#include <httplib.h>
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
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "remote_access.h"
#include "safe_extract.h"
#include "update_check.h"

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
void build_archive(const fs::path& sources, const fs::path& archive) {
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

int run_update(const fs::path& launcher_dir) {
  auto result = tallemor::check_and_apply_update(launcher_dir);
  if (!result.ok || result.message.find("Updated to") != 0) {
    std::cerr << "update failed: " << result.message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Loopback must not go through a proxy from the environment; children inherit this.
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  if (argc == 3 && std::string(argv[1]) == "--update") return run_update(argv[2]);
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }

  char work_template[] = "/tmp/tallemor-bench-XXXXXX";
  if (mkdtemp(work_template) == nullptr) return 1;
  const fs::path work = work_template;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  int exit_code = 0;
  try {
    const auto archive = work / "game.zip";
    std::cout << "Building the archive in " << work << " ..." << std::endl;
    build_archive(work / "sources", archive);
    const auto content_size = tree_size(work / "sources");
    fs::remove_all(work / "sources");
    const auto archive_size = fs::file_size(archive);
    std::cout << "Archive: " << archive_size / MiB << " MiB, content " << content_size / MiB << " MiB\n";

    // 1. Extraction into an empty folder.
    std::vector<double> ours, theirs;
    for (int run = 0; run < runs; ++run) {
      fresh_folder(work / "ours");
      auto started = Clock::now();
      auto locked = tallemor::_safe_extract_zip(archive, work / "ours");
      ours.push_back(std::chrono::duration<double>(Clock::now() - started).count());
      if (!locked.empty()) throw std::runtime_error("locked files in an empty folder");
      fresh_folder(work / "theirs");
      theirs.push_back(run_child({"unzip", "-o", "-q", archive.string(), "-d", (work / "theirs").string()}).seconds);
      std::cout << "  extraction run " << run + 1 << ": ours " << ours.back() << " s, unzip " << theirs.back() << " s"
                << std::endl;
    }
    if (tree_size(work / "ours") != content_size) throw std::runtime_error("extracted size differs");
    fs::remove_all(work / "ours");
    fs::remove_all(work / "theirs");
    const double extract_ours = median(ours), extract_unzip = median(theirs);

    // 2. and 3. Full update over loopback, in a process of its own.
    httplib::Server server;
    server.Get("/game.zip", [&](const httplib::Request&, httplib::Response& response) {
      auto in = std::make_shared<std::ifstream>(archive, std::ios::binary);
      auto buffer = std::make_shared<std::vector<char>>(MiB);
      response.set_content_provider(
          archive_size, "application/zip",
          [in, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer->data(), static_cast<std::streamsize>(std::min(length, buffer->size())));
            return in->gcount() > 0 && sink.write(buffer->data(), static_cast<std::size_t>(in->gcount()));
          });
    });
    server.Get("/version.txt", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content("bench-1", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    // Download alone, to tell transfer costs from extraction costs.
    std::vector<double> download_ours, download_curl;
    for (int run = 0; run < runs; ++run) {
      const auto download = work / "download.zip";
      ::sync();
      auto started = Clock::now();
      tallemor::_download_file(base + "/game.zip", download, std::chrono::seconds(120));
      download_ours.push_back(std::chrono::duration<double>(Clock::now() - started).count());
      if (fs::file_size(download) != archive_size) throw std::runtime_error("download size differs");
      fs::remove(download);
      ::sync();
      download_curl.push_back(
          run_child({"curl", "-s", "-f", "--noproxy", "*", "-o", download.string(), base + "/game.zip"}).seconds);
      fs::remove(download);
      std::cout << "  download run " << run + 1 << ": ours " << download_ours.back() << " s, curl "
                << download_curl.back() << " s" << std::endl;
    }

    std::vector<double> update_ours, update_theirs;
    long peak_rss_kib = 0;
    const auto launcher = work / "launcher";
    fs::create_directories(work / "tmp");
    for (int run = 0; run < runs; ++run) {
      fresh_folder(work / "ours");
      fs::remove_all(launcher);
      fs::create_directories(launcher);
      std::ofstream(launcher / "launcher.properties")
          << "gameDirectory=" << (work / "ours").string() << "\nversionFileUrl=" << base
          << "/version.txt\ngameArchiveUrl=" << base << "/game.zip\n";
      auto child = run_child({self.string(), "--update", launcher.string()}, {"TMPDIR=" + (work / "tmp").string()});
      update_ours.push_back(child.seconds);
      peak_rss_kib = std::max(peak_rss_kib, child.max_rss_kib);
      if (!fs::is_empty(work / "tmp")) throw std::runtime_error("the temporary archive was left behind");

      fresh_folder(work / "theirs");
      const auto download = (work / "download.zip").string();
      double curl = run_child({"curl", "-s", "-f", "--noproxy", "*", "-o", download, base + "/game.zip"}).seconds;
      double unzip = run_child({"unzip", "-o", "-q", download, "-d", (work / "theirs").string()}).seconds;
      fs::remove(download);
      update_theirs.push_back(curl + unzip);
      std::cout << "  update run " << run + 1 << ": ours " << update_ours.back() << " s (peak RSS "
                << child.max_rss_kib / 1024 << " MiB), curl+unzip " << update_theirs.back() << " s" << std::endl;
    }
    server.stop();
    listener.join();
    const double full_ours = median(update_ours), full_theirs = median(update_theirs);

    const double archive_mib = static_cast<double>(archive_size) / MiB;
    std::printf("\nMedians of %d runs, archive %.0f MiB (content %.0f MiB):\n", runs, archive_mib,
                static_cast<double>(content_size) / MiB);
    std::printf("  extraction: ours %.2f s (%.0f MiB/s of archive), unzip %.2f s (%.0f MiB/s); ratio %.2f (target >= 0.9)\n",
                extract_ours, archive_mib / extract_ours, extract_unzip, archive_mib / extract_unzip,
                extract_unzip / extract_ours);
    std::printf("  download only: ours %.2f s, curl -o %.2f s; ratio %.2f\n", median(download_ours),
                median(download_curl), median(download_curl) / median(download_ours));
    std::printf("  full update: ours %.2f s, curl -o + unzip %.2f s; ratio %.2f (target >= 0.9)\n", full_ours,
                full_theirs, full_theirs / full_ours);
    std::printf("  peak resident memory of the update: %.1f MiB (target < 64 MiB)\n", peak_rss_kib / 1024.0);
  } catch (const std::exception& failure) {
    std::cerr << "benchmark failed: " << failure.what() << "\n";
    exit_code = 1;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return exit_code;
}
