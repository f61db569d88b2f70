/*
 * Copies a small probe program into a folder with accented and Japanese characters in its path,
 * starts it from elsewhere, and checks that its log names that folder and lies in it.
 */
#include "base_dir.h"
#include "client_command.h"
#include "temp_dir.h"
#include "text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(BaseDirectory, TheErrorLogSitsBesideTheRunningExecutableWhateverItsFolderIsCalled) {
  TempDir dir;
  const fs::path folder = dir / path_from_utf8("Jeux/\xC3\x89lodie/Ostravel \xE6\x9D\xB1");
  fs::create_directories(folder);
  const fs::path probe = folder / fs::path(TALLEMOR_BASE_DIR_PROBE).filename();
  fs::copy_file(TALLEMOR_BASE_DIR_PROBE, probe);

  // Started from another folder: only the executable's place counts.
  spawn_detached({path_to_utf8(probe)}, dir.path());

  const fs::path log = folder / "launcher_error.log";
  // The probe runs detached, so its end cannot be awaited. Polling looks for the newline that ends
  // the entry, since the file may exist before its text is complete.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (testing::read_file(log).find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(testing::read_file(log), "base directory: " + path_to_utf8(fs::canonical(folder)) + "\n");
  EXPECT_FALSE(fs::exists(dir / "launcher_error.log"));
}

}  // namespace
}  // namespace tallemor
