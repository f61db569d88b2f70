#include "installation_lock.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;

// What the other user's launcher found, as its process's exit code.
enum Outcome : int { Held = 0, Taken = 1, Failed = 2, NoSuchUser = 3 };

const char* outcome_name(int outcome) {
  switch (outcome) {
    case Held: return "held by someone else";
    case Taken: return "taken";
    case Failed: return "failed with an error";
    case NoSuchUser: return "could not become the other user";
    default: return "ended abnormally";
  }
}

// A second user's launcher on the same installation. Run as root, the tests
// become 'nobody' for it; otherwise the lock file is made unwritable for its
// own user, which refuses a writable open the same way.
class InstallationLockOfAnotherUser : public ::testing::Test {
 protected:
  static constexpr uid_t NOBODY = 65534;
  const bool as_root_ = ::geteuid() == 0;
  testing::TempDir dir_;
  fs::path install_ = dir_ / "game";

  InstallationLockOfAnotherUser() {
    // The other user must reach the folder; as root, a folder both users
    // write to, sticky like a shared folder, so neither removes the other's files.
    fs::permissions(dir_.path(), fs::perms(0755));
    fs::create_directory(install_);
    fs::permissions(install_, fs::perms(as_root_ ? 01777 : 0755));
  }

  fs::path lock_file() const { return install_ / INSTALLATION_LOCK_FILE; }

  // The lock file as ours, which the other user may read but not write.
  void keep_from_other_user() const { fs::permissions(lock_file(), fs::perms(as_root_ ? 0644 : 0444)); }

  // Tries to take the lock in a process of the other user; a lock taken
  // there is released again before that process ends.
  std::string other_user_takes() const {
    const pid_t child = ::fork();
    if (child == 0) {
      if (as_root_ && (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) {
        ::_exit(NoSuchUser);
      }
      int outcome = Failed;
      try {
        auto lock = InstallationLock::try_take(install_);
        outcome = lock ? Taken : Held;
      } catch (const fs::filesystem_error&) {
      }
      ::_exit(outcome);
    }
    if (child < 0) return "not started";
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return outcome_name(-1);
    return outcome_name(WEXITSTATUS(status));
  }
};

TEST_F(InstallationLockOfAnotherUser, WaitsForTheLockItMayNotWriteThenTakesIt) {
  auto holder = InstallationLock::try_take(install_);
  ASSERT_TRUE(holder);
  keep_from_other_user();
  EXPECT_EQ(other_user_takes(), outcome_name(Held));

  holder.reset();
  EXPECT_FALSE(fs::exists(lock_file()));
  EXPECT_EQ(other_user_takes(), outcome_name(Taken));
}

// A launcher started under a umask that keeps files private still makes a
// lock file the other user can open, so the other user waits for it.
TEST_F(InstallationLockOfAnotherUser, ALockMadeUnderAPrivateUmaskStillHoldsTheOtherUser) {
  if (!as_root_) GTEST_SKIP() << "only another user shows what a private umask hides";
  const mode_t old_mask = ::umask(077);
  auto holder = InstallationLock::try_take(install_);
  ::umask(old_mask);
  ASSERT_TRUE(holder);
  EXPECT_EQ(other_user_takes(), outcome_name(Held));
}

// A launcher that was killed leaves its lock file behind, unlocked. The other
// user locks that file; as root, the sticky folder keeps them from removing
// it on release, and the lock still works for both afterwards.
TEST_F(InstallationLockOfAnotherUser, TakesALockFileLeftBehindAndLeavesItUsable) {
  testing::write_file(lock_file(), "");
  keep_from_other_user();
  EXPECT_EQ(other_user_takes(), outcome_name(Taken));
  if (as_root_) {
    EXPECT_TRUE(fs::exists(lock_file()));
  }

  auto holder = InstallationLock::try_take(install_);
  ASSERT_TRUE(holder);
  EXPECT_EQ(other_user_takes(), outcome_name(Held));
  holder.reset();
  EXPECT_FALSE(fs::exists(lock_file()));
}

}  // namespace
}  // namespace tallemor
