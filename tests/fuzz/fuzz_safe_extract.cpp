// Whole extraction of arbitrary bytes as an update archive into a scratch
// folder: nothing lands outside it, nothing takes a name the launcher keeps
// for itself, and any failure is ArchiveError or a file-system error.

#include <cstdio>
#include <filesystem>
#include <set>

#include "archive_checks.h"
#include "fuzz_check.h"
#include "safe_extract.h"
#include "scratch_folder.h"
#include "text.h"

using namespace tallemor;
namespace fs = std::filesystem;

namespace {

fuzzing::ScratchFolder* scratch = nullptr;

fs::path root() { return scratch->path() / "root"; }
fs::path outside() { return scratch->path() / "outside"; }
fs::path archive() { return scratch->path() / "update.zip"; }

// A fresh root with a link leading out of it, as an installation might hold.
void prepare_root() {
  fs::remove_all(root());
  fs::create_directories(root() / "LiveServerClient");
  fs::create_directories(outside());
  fs::create_directory_symlink(outside(), root() / "escape");
  fs::create_directory_symlink("..", root() / "up");
}

void write_archive(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(archive().c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);
}

void check_nothing_outside() {
  std::set<fs::path> expected{root(), outside(), archive()};
  for (const auto& entry : fs::directory_iterator(scratch->path())) FUZZ_CHECK(expected.contains(entry.path()));
  FUZZ_CHECK(fs::is_empty(outside()));
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    // Extraction writes plain files and folders only, never links.
    if (entry.is_symlink()) {
      FUZZ_CHECK(entry.path() == root() / "escape" || entry.path() == root() / "up");
    }
    FUZZ_CHECK(!reserved_name_reason(path_to_utf8(entry.path().lexically_relative(root()))));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = new fuzzing::ScratchFolder("tallemor_fuzz_extract_");
  std::atexit([] { delete scratch; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepare_root();
  write_archive(data, size);
  std::uint64_t reported = 0;
  // Nothing here needs to survive a power cut; flushing would only slow the runs.
  ExtractionWatch watch;
  watch.flush = [](const fs::path&, const std::vector<fs::path>&) {};
  try {
    _safe_extract_zip(
        archive(), root(),
        [&](std::uint64_t done, std::uint64_t total) {
          // Members that are skipped are counted together before the first write;
          // an archive with nothing to write reports its total once.
          FUZZ_CHECK((done > reported || done == total) && done <= total);
          reported = done;
        },
        {}, nullptr, watch);
  } catch (const ArchiveError&) {
  } catch (const fs::filesystem_error&) {
  }
  check_nothing_outside();
  return 0;
}
