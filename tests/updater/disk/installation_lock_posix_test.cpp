#include "installation_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "other_user_posix.h"
#include "temp_dir.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;

// What the other user's launcher found.
constexpr const char* HELD = "held by someone else";
constexpr const char* TAKEN = "taken";

// A second user's launcher on the same installation. Run as root, the tests
// become 'nobody' for it; otherwise the lock file is made unwritable for its
// own user, which refuses a writable open the same way.
class InstallationLockOfAnotherUser : public ::testing::Test {
 protected:
  const bool as_root_ = testing::running_as_root();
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
    return testing::as_other_user([this]() -> std::string {
      try {
        return InstallationLock::try_take(install_) ? TAKEN : HELD;
      } catch (const fs::filesystem_error& failure) {
        return std::string("failed: ") + failure.what();
      }
    });
  }
};

TEST_F(InstallationLockOfAnotherUser, WaitsForTheLockItMayNotWriteThenTakesIt) {
  auto holder = InstallationLock::try_take(install_);
  ASSERT_TRUE(holder);
  keep_from_other_user();
  EXPECT_EQ(other_user_takes(), HELD);

  holder.reset();
  EXPECT_FALSE(fs::exists(lock_file()));
  EXPECT_EQ(other_user_takes(), TAKEN);
}

// A launcher started under a umask that keeps files private still makes a
// lock file the other user can open, so the other user waits for it.
TEST_F(InstallationLockOfAnotherUser, ALockMadeUnderAPrivateUmaskStillHoldsTheOtherUser) {
  if (!as_root_) GTEST_SKIP() << "only another user shows what a private umask hides";
  const mode_t old_mask = ::umask(077);
  auto holder = InstallationLock::try_take(install_);
  ::umask(old_mask);
  ASSERT_TRUE(holder);
  EXPECT_EQ(other_user_takes(), HELD);
}

// A launcher that was killed leaves its lock file behind, unlocked. The other
// user locks that file; as root, the sticky folder keeps them from removing
// it on release, and the lock still works for both afterwards.
TEST_F(InstallationLockOfAnotherUser, TakesALockFileLeftBehindAndLeavesItUsable) {
  testing::write_file(lock_file(), "");
  keep_from_other_user();
  EXPECT_EQ(other_user_takes(), TAKEN);
  if (as_root_) {
    EXPECT_TRUE(fs::exists(lock_file()));
  }

  auto holder = InstallationLock::try_take(install_);
  ASSERT_TRUE(holder);
  EXPECT_EQ(other_user_takes(), HELD);
  holder.reset();
  EXPECT_FALSE(fs::exists(lock_file()));
}

}  // namespace
}  // namespace tallemor
