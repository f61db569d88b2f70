// A launcher killed (SIGKILL) while it extracts a large member, then started
// again: no file is ever torn, the next update removes what the killed one
// left, and the installation ends up equal to the archive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "local_server.h"
#include "temp_dir.h"
#include "tree_listing.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Starts the probe on `launcher` with `temporary` as its temporary folder and
// its output going to `output`.
pid_t start_probe(const fs::path& launcher, const fs::path& temporary, const fs::path& output) {
  const pid_t child = fork();
  if (child == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    setenv("TMPDIR", temporary.c_str(), 1);
    execl(TALLEMOR_UPDATE_PROBE, TALLEMOR_UPDATE_PROBE, launcher.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

int wait_for(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(KilledUpdate, NextStartLeavesNoTornFileNoLeftoversAndTheArchivesFiles) {
  TempDir dir;
  const fs::path launcher = dir / "launcher";
  const fs::path install = dir / "install";
  const fs::path temporary = dir / "tmp";
  fs::create_directories(temporary);

  // A stored member large enough that writing it takes a while.
  const std::string big = testing::patterned_bytes(160u << 20, 7);
  const std::string old_big(1 << 20, 'o');
  write_file(install / "data" / "big.pak", old_big);
  write_file(install / "small.txt", "old");
  testing::write_zip(dir / "game.zip", {{"small.txt", "new"}, {"data/big.pak", big, true}, {"last.txt", "last"}});
  auto archive = std::make_shared<const std::string>(read_file(dir / "game.zip"));

  testing::LocalServer server;
  server.routes().Get("/version.txt", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("2", "text/plain");
  });
  server.routes().Get("/game.zip", [archive](const httplib::Request& request, httplib::Response& response) {
    // No ranges: the whole archive is downloaded to the temporary folder first.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.set_content_provider(archive->size(), "application/zip",
                                  [archive](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    return sink.write(archive->data() + offset, std::min<std::size_t>(length, 1 << 20));
                                  });
  });
  server.start();
  write_file(launcher / "launcher.properties", "gameDirectory=" + testing::properties_value(install) +
                                                   "\nversionFileUrl=" + server.url("/version.txt") +
                                                   "\ngameArchiveUrl=" + server.url("/game.zip") + "\n");

  const fs::path half_written = install / "data" / "big.pak.update_tmp";
  const pid_t first = start_probe(launcher, temporary, dir / "first.txt");
  bool killed = false;
  for (auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
    std::error_code error;
    if (fs::file_size(half_written, error) > 0 && !error) {
      ::kill(first, SIGKILL);
      killed = true;
      break;
    }
    if (waitpid(first, nullptr, WNOHANG) == first) break;
    std::this_thread::sleep_for(500us);
  }
  const int status = wait_for(first);
  ASSERT_TRUE(killed) << "the update ended before the large member was half-way: " << read_file(dir / "first.txt");
  ASSERT_TRUE(WIFSIGNALED(status));

  // Killed half-way: each file is whole, old or new, and leftovers show where it stopped.
  EXPECT_EQ(read_file(install / "small.txt"), "new");
  EXPECT_EQ(read_file(install / "data" / "big.pak"), old_big);
  EXPECT_FALSE(fs::exists(install / "last.txt"));
  EXPECT_TRUE(fs::exists(half_written));
  EXPECT_FALSE(fs::is_empty(temporary));
  EXPECT_FALSE(fs::exists(launcher / ".launcher_remote_version.txt"));

  const pid_t second = start_probe(launcher, temporary, dir / "second.txt");
  const int second_status = wait_for(second);
  ASSERT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << read_file(dir / "second.txt");
  EXPECT_NE(read_file(dir / "second.txt").find("result: on Updated to 2."), std::string::npos)
      << read_file(dir / "second.txt");

  const std::map<std::string, std::string> expected{
      {"data", "<dir>"}, {"data/big.pak", big}, {"last.txt", "last"}, {"small.txt", "new"}};
  const auto installed = testing::tree_listing(install);
  EXPECT_TRUE(installed == expected) << "the installation differs from the archive";
  EXPECT_TRUE(fs::is_empty(temporary));
  EXPECT_EQ(read_file(launcher / ".launcher_remote_version.txt"), "2");
}

}  // namespace
}  // namespace tallemor
