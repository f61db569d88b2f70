// The libsecret store when the session bus can't be reached.

#include "credential_store.h"
#include "settings.h"
#include "settings_test_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallemor {
namespace {

// Set before any test runs, so GLib never sees the session's real bus.
const bool bus_address_leads_nowhere = [] {
  // The final 1 replaces an address that is already set. setenv returns 0 on success, so the
  // constant is true only if the change was made.
  return setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallemor-test-bus", 1) == 0;
}();

using testing::read_file;
using testing::write_file;
using Passwords = std::map<std::string, std::string>;

TEST(UnreachableStore, EveryCallFailsWithAStoreErrorThatHoldsNoPassword) {
  // Without the replaced address the calls below could reach the user's real store, so the test
  // stops here.
  ASSERT_TRUE(bus_address_leads_nowhere);
  auto store = make_platform_credential_store("tallemor-test unreachable");
  EXPECT_THROW(store->read_all(), CredentialStoreError);
  EXPECT_THROW(store->remove("a@x.com"), CredentialStoreError);
  // Caught by hand because the message itself has to be searched for the password.
  try {
    store->write("a@x.com", "Hidden-Pw-9");
    ADD_FAILURE() << "write succeeded";
  } catch (const CredentialStoreError& error) {
    EXPECT_EQ(std::string(error.what()).find("Hidden-Pw-9"), std::string::npos) << error.what();
  }
}

// The folder is declared first because the two paths are built from it, in declaration order.
class UnreachableStoreSettings : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path config = dir / ".tallemor_launcher.ini";
  std::filesystem::path log = dir / "launcher_error.log";
};

TEST_F(UnreachableStoreSettings, LoadGivesTheSettingsWithoutStoredPasswords) {
  write_file(config, "[recent]\nemail = a@x.com\n[options]\nmask = 5\n[passwords]\nlegacy@x.com = l\n");
  SettingsRecord record = load_config(config, default_credential_store(), log);
  EXPECT_EQ(record.recent_email, "a@x.com");
  EXPECT_EQ(record.option_mask, 5);
  // The password held in the file itself is still returned although the store can't be read.
  EXPECT_EQ(record.saved_passwords, (Passwords{{"legacy@x.com", "l"}}));
  auto entries = testing::error_log_entries(log);
  // Ends the test on a wrong count, so entries[0] is never read from an empty list.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("CredentialStoreError"), std::string::npos) << entries[0];
}

TEST_F(UnreachableStoreSettings, SaveStillWritesTheFileAndLogsOneEntryWithoutPasswords) {
  write_file(config, "[recent]\nemail = old@x.com\n[passwords]\nlegacy@x.com = Legacy-Pw-1\n");
  EXPECT_NO_THROW(save_config(config, default_credential_store(), log, {"a@x.com"}, "a@x.com", 3, "800x600", true,
                              "h", "1", "35", {{"a@x.com", "Hidden-Pw-9"}, {"legacy@x.com", "Legacy-Pw-1"}}));
  // This load meets the unreachable store too, so it gets another log and the count of one below
  // covers the save alone.
  EXPECT_EQ(load_config(config, default_credential_store(), dir / "other.log").recent_email, "a@x.com");
  // Both test passwords contain "Pw-", so one search covers the new one and the one the file held
  // before the save.
  EXPECT_EQ(read_file(config).find("Pw-"), std::string::npos);

  auto entries = testing::error_log_entries(log);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("CredentialStoreError"), std::string::npos) << entries[0];
  EXPECT_EQ(read_file(log).find("Pw-"), std::string::npos);
}

}  // namespace
}  // namespace tallemor
