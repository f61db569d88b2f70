// The probe answers what the system answers the player: nothing for a folder
// that takes a new file, leaving no probe behind, and the system's reason for
// one that doesn't. Permissions stop no root, so run as root the probe is made
// by 'nobody', in a process of its own, as the installation lock tests do.

#include "write_probe.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "other_user_posix.h"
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
  const bool as_root_ = testing::running_as_root();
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
  // in a process that has become 'nobody'.
  std::optional<std::string> probe_as_player() const {
    if (!as_root_) return new_file_refused(folder_);
    const std::string told = testing::as_other_user([this] {
      const auto refused = new_file_refused(folder_);
      return refused ? "-" + *refused : std::string("+");
    });
    if (told == "+") return std::nullopt;
    return told.substr(1);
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
