// The platform store for real: the Secret Service of the test's session bus
// on Linux, the Credential Manager on Windows.

#include "credential_store.h"
#include "settings.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <random>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tallemor {
namespace {

using Passwords = std::map<std::string, std::string>;

// Test processes run in parallel against one keyring; each test keeps to its
// own service name.
std::string unique_service_name() {
  std::random_device random;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("tallemor-test ") + test->name() + " " + std::to_string(random()) + "-" +
         std::to_string(random());
}

class PlatformStore : public ::testing::Test {
 protected:
  void TearDown() override {
    try {
      for (const auto& entry : store->read_all()) store->remove(entry.first);
    } catch (...) {
    }
  }

  std::string service = unique_service_name();
  std::unique_ptr<CredentialStore> store = make_platform_credential_store(service);
};

TEST_F(PlatformStore, WritesReadsReplacesAndRemovesEntries) {
  EXPECT_TRUE(store->read_all().empty());

  const std::string odd_password = " p\xC3\xA4ss %s %(x)s \"'\n";
  store->write("a@x.com", "first");
  store->write("\xC3\xBC@x.com", odd_password);
  store->write("a@x.com", "second");
  EXPECT_EQ(store->read_all(), (Passwords{{"a@x.com", "second"}, {"\xC3\xBC@x.com", odd_password}}));

  // A fresh store object finds the same entries: they live in the service.
  EXPECT_EQ(make_platform_credential_store(service)->read_all(), store->read_all());

  store->remove("a@x.com");
  EXPECT_NO_THROW(store->remove("never-saved@x.com"));
  EXPECT_EQ(store->read_all(), (Passwords{{"\xC3\xBC@x.com", odd_password}}));
}

TEST_F(PlatformStore, EmailsThatDifferOnlyInLetterCaseKeepTheirOwnPasswords) {
  // "Élodie" and "élodie" differ in a non-ASCII letter's case.
  const Passwords accounts{{"Elodie@x.com", "upper"},
                           {"elodie@x.com", "lower"},
                           {"\xC3\x89lodie@x.com", "accented upper"},
                           {"\xC3\xA9lodie@x.com", "accented lower"}};
  for (const auto& [account, password] : accounts) store->write(account, password);
  EXPECT_EQ(store->read_all(), accounts);

  store->write("ELODIE@x.com", "third");
  store->remove("elodie@x.com");
  Passwords expected = accounts;
  expected.erase("elodie@x.com");
  expected["ELODIE@x.com"] = "third";
  EXPECT_EQ(store->read_all(), expected);
}

TEST_F(PlatformStore, ServicesKeepTheirOwnEntries) {
  auto other = make_platform_credential_store(service + " other");
  store->write("a@x.com", "mine");
  other->write("a@x.com", "theirs");
  other->write("b@x.com", "theirs too");

  EXPECT_EQ(store->read_all(), (Passwords{{"a@x.com", "mine"}}));
  store->remove("a@x.com");
  EXPECT_EQ(other->read_all(), (Passwords{{"a@x.com", "theirs"}, {"b@x.com", "theirs too"}}));

  for (const auto& entry : other->read_all()) other->remove(entry.first);
  EXPECT_TRUE(other->read_all().empty());
}

TEST_F(PlatformStore, SaveConfigBringsTheStoreInLineWithTheMap) {
  testing::TempDir dir;
  auto config = dir / ".tallemor_launcher.ini";
  auto log = dir / "launcher_error.log";
  store->write("stale@x.com", "old");

  save_config(config, *store, log, {"a@x.com"}, "a@x.com", 0, "800x600", true, "h", "1", "35",
              {{"a@x.com", "pw-a"}, {"(b@x.com)", "pw-b"}});
  EXPECT_EQ(store->read_all(), (Passwords{{"a@x.com", "pw-a"}, {"b@x.com", "pw-b"}}));

  save_config(config, *store, log, {"b@x.com"}, "b@x.com", 0, "800x600", true, "h", "1", "35",
              {{"b@x.com", "pw-b2"}});
  EXPECT_EQ(store->read_all(), (Passwords{{"b@x.com", "pw-b2"}}));

  SettingsRecord record = load_config(config, *store, log);
  EXPECT_EQ(record.recent_email, "b@x.com");
  EXPECT_EQ(record.saved_passwords, (Passwords{{"b@x.com", "pw-b2"}}));
  EXPECT_FALSE(std::filesystem::exists(log));
}

#ifndef _WIN32
// A run's first call is a read of what an earlier run saved: the read opens
// the encrypted session itself, only once it has found entries.
TEST_F(PlatformStore, TheFirstReadOfARunFindsWhatAnEarlierRunSaved) {
  const pid_t earlier_run = fork();
  ASSERT_NE(earlier_run, -1);
  if (earlier_run == 0) {
    try {
      auto own_store = make_platform_credential_store(service);
      own_store->write("a@x.com", "saved earlier");
      own_store->write("b@x.com", "also earlier");
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(earlier_run, &status, 0), earlier_run);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(store->read_all(), (Passwords{{"a@x.com", "saved earlier"}, {"b@x.com", "also earlier"}}));
}
#endif

}  // namespace
}  // namespace tallemor
