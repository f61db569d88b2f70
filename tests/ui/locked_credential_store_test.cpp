// A credential store that can't be read when the launcher starts (a locked
// keyring) and answers later: the saved passwords the player asked to forget
// leave it, the others stay.

#include <QLineEdit>
#include <QPushButton>

#include "character_window.h"
#include "launcher_fixture.h"
#include "settings.h"

namespace tallemor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// A memory store that refuses every operation while locked.
class LockableCredentialStore : public MemoryCredentialStore {
 public:
  // Starts out locked, so the Launcher built in SetUp meets a store that refuses to be read. Tests
  // flip the flag to lock or unlock the store at a chosen moment.
  bool locked = true;

  std::map<std::string, std::string> read_all() override {
    refuse_while_locked();
    return MemoryCredentialStore::read_all();
  }
  void write(const std::string& account, const std::string& password) override {
    refuse_while_locked();
    MemoryCredentialStore::write(account, password);
  }
  void remove(const std::string& account) override {
    refuse_while_locked();
    MemoryCredentialStore::remove(account);
  }

 private:
  // Throws before the base class is reached, so a refused call leaves the entries as they were.
  // The tests read and fill the entries map directly, which works in either state.
  void refuse_while_locked() const {
    if (locked) {
      throw CredentialStoreError("The keyring is locked.");
    }
  }
};

class LockedCredentialStoreTest : public LauncherFixture {
 protected:
  void SetUp() override {
    install_client();
    point_at(service);
    // Filled through the map, since write() would throw while the store is locked.
    keyring.entries = {{"player@example.com", "secret"}, {"friend@example.com", "friend-pass"}};
    auto env = environment();
    env.credential_store = &keyring;
    launcher = std::make_unique<Launcher>(env);
    // A store that refuses to be read must not keep the launcher from starting.
    ASSERT_TRUE(launcher->is_ready());
    launcher->show();
    // The keyring is unlocked once the launcher is up.
    keyring.locked = false;
  }

  // Signs in as the account that already has a stored password. The reply lists no characters, yet
  // the character window must open, as that marks a successful sign-in.
  void sign_in(bool save_password) {
    service.reply("login", {{"ok", true}, {"account_id", 5}, {"characters", nlohmann::json::array()}});
    launcher->account_email_var.set("player@example.com");
    launcher->pw_var.set("secret");
    launcher->remember_pw_var.set(save_password);
    launcher->sign_in();
    ASSERT_FALSE(launcher->character_popup.isNull());
  }

  // The settings are saved as the client options dialog saves them.
  void save_settings() { launcher->save_current_config(launcher->current_config_email()); }

  ScriptedAccountService service;
  LockableCredentialStore keyring;
};

TEST_F(LockedCredentialStoreTest, SigningInWithoutSavePasswordForgetsIt) {
  sign_in(false);
  save_settings();
  // The friend's password was stored before the launcher could read anything, so a save that
  // replaced the whole store with what the launcher knows would lose it.
  EXPECT_THAT(keyring.entries, ElementsAre(Pair("friend@example.com", "friend-pass")));
}

TEST_F(LockedCredentialStoreTest, SigningInWithSavePasswordKeepsEveryEntry) {
  sign_in(true);
  save_settings();
  EXPECT_THAT(keyring.entries,
              ElementsAre(Pair("friend@example.com", "friend-pass"), Pair("player@example.com", "secret")));
}

TEST_F(LockedCredentialStoreTest, AForgetWaitsWhileTheStoreIsStillLocked) {
  keyring.locked = true;
  sign_in(false);
  save_settings();
  // The refused save removes nothing, so both entries remain. The forget has to be remembered,
  // because the next save after unlocking carries it out with no second sign-in.
  EXPECT_EQ(keyring.entries.size(), 2u);

  keyring.locked = false;
  save_settings();
  EXPECT_THAT(keyring.entries, ElementsAre(Pair("friend@example.com", "friend-pass")));
}

TEST_F(LockedCredentialStoreTest, AChangedEmailTakesTheSavedPasswordAlong) {
  sign_in(true);
  service.reply("change-email", {{"ok", true}, {"email", "renamed@example.com"}});
  launcher->open_account_settings();
  // The dialog is found by object name among the visible windows, and stays null if it did not
  // open.
  QWidget* dialog = nullptr;
  for (QWidget* window : visible_windows()) {
    if (window->objectName() == "account_settings_dialog") {
      dialog = window;
    }
  }
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>("new_email")->setText("renamed@example.com");
  dialog->findChild<QLineEdit*>("confirm_email")->setText("renamed@example.com");
  for (auto* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == "Update Email") {
      button->click();
    }
  }

  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_EQ(boxes.boxes.back().title, "Email Changed");
  // The password moves to the new address: the old key is gone, and the map's key order puts
  // friend before renamed.
  EXPECT_THAT(keyring.entries,
              ElementsAre(Pair("friend@example.com", "friend-pass"), Pair("renamed@example.com", "secret")));
}

}  // namespace
}  // namespace tallemor::testing
