// Where the player finds the account settings and the website links: the
// main window's lower band and the character window's tool row.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "character_window.h"
#include "dialog_window.h"
#include "launcher_fixture.h"

namespace tallemor::testing {
namespace {

// The visibility check matters because the same dialog names are opened again from the second
// window, while a dialog closed earlier may still exist. Null means that no such window is
// showing.
QWidget* visible_window_named(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

// Compares the whole caption and returns the first match, or null when the window has no such
// button.
QPushButton* button_in(QWidget* window, const char* caption) {
  for (auto* button : window->findChildren<QPushButton*>()) {
    if (button->text() == caption) {
      return button;
    }
  }
  return nullptr;
}

class AccountEntryPointsTest : public LauncherFixture {
 protected:
  void SetUp() override {
    install_client();
    point_at(service);
    start();
    ASSERT_TRUE(launcher->is_ready());
    // The reply is prepared for every test, but it is used only by those that sign in. One
    // character is enough, as these tests look at the window and not at its list.
    service.reply("login", {{"ok", true},
                            {"account_id", 5},
                            {"characters", nlohmann::json::parse(R"([{"id": 11, "name": "Aldric"}])")}});
    // The account settings open only with both fields filled, so they are set here even for the
    // test step that never signs in.
    launcher->account_email_var.set("player@example.com");
    launcher->pw_var.set("secret");
  }

  ScriptedAccountService service;
};

TEST_F(AccountEntryPointsTest, BothWindowsOpenTheAccountAndWebsiteDialogsAboveThemselves) {
  struct Case {
    const char* caption;
    const char* dialog;
  };
  const Case cases[] = {{"ACCOUNT", "account_settings_dialog"}, {"WEBSITE", "website_links_dialog"}};
  // The main window has to come first: signing in hides it, and its buttons would then fail the
  // visibility check.
  for (bool from_character_window : {false, true}) {
    QWidget* window = launcher.get();
    if (from_character_window) {
      launcher->sign_in();
      ASSERT_FALSE(launcher->character_popup.isNull());
      window = launcher->character_popup.data();
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.caption) + (from_character_window ? " in the character window" : " in the main window"));
      QPushButton* button = button_in(window, c.caption);
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(button->isVisible());
      button->click();
      // A null pointer stays null through the cast, so the assertion below still catches a missing
      // dialog. The cast itself is unchecked and relies on both names belonging to a DialogWindow.
      auto* dialog = static_cast<DialogWindow*>(visible_window_named(c.dialog));
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->parentWidget(), window);
      EXPECT_TRUE(dialog->isModal());
      // The dialog is modal, so it is closed before the next button is tried.
      dialog->request_close();
    }
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(AccountEntryPointsTest, TheCharacterWindowUsesTheChangedPassword) {
  launcher->sign_in();
  ASSERT_FALSE(launcher->character_popup.isNull());
  CharacterWindow& popup = *launcher->character_popup;
  // Both replies must be ready before the buttons are used. The created list may be empty, since
  // only the request is examined.
  service.reply("change-password", {{"ok", true}});
  service.reply("create-character", {{"ok", true}, {"characters", nlohmann::json::array()}});

  popup.account_btn->click();
  QWidget* dialog = visible_window_named("account_settings_dialog");
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>("new_password")->setText("brand-new");
  dialog->findChild<QLineEdit*>("confirm_password")->setText("brand-new");
  button_in(dialog, "Update Password")->click();
  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_EQ(boxes.boxes.back().title, "Password Changed");

  popup.name_entry->setText(QStringLiteral("Brannoc"));
  popup.do_create();

  // The popup was opened with "secret". The last request must carry the new password, or the
  // service would refuse everything done in this window after a change.
  const auto received = service.received();
  ASSERT_EQ(received.back().operation, "create-character");
  EXPECT_EQ(received.back().body["password"], "brand-new");
}

}  // namespace
}  // namespace tallemor::testing
