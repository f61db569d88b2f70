// The probe answers what the system answers the player: nothing for a folder
// that takes a new file, leaving no probe behind, and the system's reason for
// one that doesn't. Permissions stop no root, so run as root the probe is made
// by 'nobody', in a process of its own, as the installation lock tests do.

#include "write_probe.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "temp_dir.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;

enum class Folder { Writable, ReadOnly, Missing, FileInItsPlace };

struct ProbeCase {
  const char* name;
  Folder folder;
  const char* reason;  // nullptr: the folder takes new files
};

class WriteProbe : public ::testing::TestWithParam<ProbeCase> {
 protected:
  static constexpr uid_t NOBODY = 65534;
  const bool as_root_ = ::geteuid() == 0;
  testing::TempDir dir_;
  fs::path folder_ = dir_ / "game";

  WriteProbe() {
    // 'nobody' must reach the folder.
    fs::permissions(dir_.path(), fs::perms(0755));
    switch (GetParam().folder) {
      case Folder::Writable:
        fs::create_directory(folder_);
        fs::permissions(folder_, fs::perms(0777));
        break;
      case Folder::ReadOnly:
        fs::create_directory(folder_);
        fs::permissions(folder_, fs::perms(0555));
        break;
      case Folder::Missing:
        break;
      case Folder::FileInItsPlace:
        testing::write_file(folder_, "not a folder");
        break;
    }
  }

  // new_file_refused as a player would get it: in this process, or as root
  // in a child that has become 'nobody' and writes back what it was told.
  std::optional<std::string> probe_as_player() const {
    if (!as_root_) return new_file_refused(folder_);
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_ends[0]);
      std::string told = "!could not become 'nobody'";
      if (::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0) {
        const auto refused = new_file_refused(folder_);
        told = refused ? "-" + *refused : "+";
      }
      [[maybe_unused]] const auto written = ::write(pipe_ends[1], told.data(), told.size());
      ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string told;
    char block[256];
    for (ssize_t got; (got = ::read(pipe_ends[0], block, sizeof block)) > 0;) {
      told.append(block, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (told == "+") return std::nullopt;
    if (told.starts_with("-")) return told.substr(1);
    throw std::runtime_error("the probe as 'nobody' failed: " + told);
  }
};

TEST_P(WriteProbe, AnswersWhatTheSystemAnswersThePlayer) {
  const auto refused = probe_as_player();

  if (GetParam().reason == nullptr) {
    EXPECT_EQ(refused, std::nullopt);
    EXPECT_TRUE(fs::is_empty(folder_)) << "the probe file was left behind";
  } else {
    EXPECT_EQ(refused, std::optional<std::string>(GetParam().reason));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WriteProbe,
    ::testing::Values(ProbeCase{"Writable", Folder::Writable, nullptr},
                      ProbeCase{"ReadOnly", Folder::ReadOnly, "Permission denied"},
                      ProbeCase{"Missing", Folder::Missing, "No such file or directory"},
                      ProbeCase{"FileInItsPlace", Folder::FileInItsPlace, "Not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor
