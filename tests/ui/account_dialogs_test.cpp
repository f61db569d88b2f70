// FORGOT PASSWORD?, the account settings dialog and the website links,
// against the reference account service.

#include <gmock/gmock.h>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "defaults.h"
#include "launcher_fixture.h"
#include "reference_service.h"
#include "settings.h"

namespace tallemor::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// The account that the tests act on. The service knows it from the constructor, and SetUp makes it
// the recent email and stores its password, so the launcher starts with both main window fields
// filled.
constexpr const char* EMAIL = "old@example.com";
constexpr const char* PASSWORD = "secret1";

// Skips hidden widgets because a closed dialog can stay among the top-level widgets until its
// deferred deletion runs. Returns null when no visible widget has the name. With two visible
// dialogs of one name it returns whichever Qt lists first, so a test that opens a second one has
// to search for it itself.
QWidget* open_dialog(const char* object_name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == object_name && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

// Finds a button by its full caption, case included, so a changed caption in the dialog breaks the
// tests here. The result is null when nothing matches, and the tests click it without checking.
QPushButton* button(QWidget* window, const QString& text) {
  for (auto* candidate : window->findChildren<QPushButton*>()) {
    if (candidate->text() == text) {
      return candidate;
    }
  }
  return nullptr;
}

// Looks the field up by object name, not by its label; the names used here, such as "new_email",
// are therefore part of what the dialog must keep.
QLineEdit* entry(QWidget* window, const char* name) { return window->findChild<QLineEdit*>(name); }

class AccountDialogsTest : public LauncherFixture {
 protected:
  // The second account exists only to own an address that an email change can collide with. The
  // service is already running when SetUp asks it for its URL, because gtest calls SetUp after the
  // constructor.
  AccountDialogsTest() : service(1000) {
    service.directory().add_account(3, EMAIL, PASSWORD);
    service.directory().add_account(4, "taken@example.com", "other-pass");
    service.start();
  }

  // The properties file, the settings file and the stored password must all be in place before
  // start(), since the assertions at the end expect the launcher to have loaded them.
  void SetUp() override {
    install_client();
    write_file(base / "launcher.properties", "accountApiUrl=" + service.login_url() + "\naccountApiTimeout=5000\n");
    // The recent email is deliberately second in the list: a successful change moves the account
    // to the front, which would not show if it already stood there.
    write_file(config, "[recent]\ncharacters = friend@example.com;old@example.com\nemail = old@example.com\n\n");
    store.write(EMAIL, PASSWORD);
    start();
    ASSERT_TRUE(launcher->is_ready());
    // The saved password of the recent email is filled in and "Save password" ticked.
    ASSERT_EQ(launcher->pw_var.get(), PASSWORD);
    ASSERT_TRUE(launcher->remember_pw_var.get());
  }

  // Gives null when the launcher declined to open the dialog, as it does while the main window has
  // no password.
  QWidget* open_settings() {
    launcher->open_account_settings();
    return open_dialog("account_settings_dialog");
  }

  // Asks the account directory directly, past the launcher and its HTTP calls, so it tells what
  // the service holds and not what the launcher believes. A reply without "ok" counts as a
  // refusal.
  bool service_accepts(const std::string& email, const std::string& password) {
    return service.directory().login({{"email", email}, {"password", password}}).body.value("ok", false);
  }

  reference::ReferenceAccountService service;
};

// --- FORGOT PASSWORD? -------------------------------------------------------

TEST_F(AccountDialogsTest, ResetIsSentOnlyAfterTheQuestionIsAnsweredYes) {
  // The spaces around the address must be gone by the time the question quotes it and the service
  // records it.
  launcher->account_email_var.set("  old@example.com ");
  // Scripts the reply to the coming question box: false is No, true is Yes.
  boxes.answers = {false};
  launcher->forgot_password_btn->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "question");
  EXPECT_EQ(boxes.boxes[0].title, "Reset Password");
  EXPECT_EQ(boxes.boxes[0].text, "Send a password reset email to old@example.com?");
  EXPECT_EQ(boxes.boxes[0].owner, launcher.get());
  EXPECT_THAT(service.directory().password_reset_requests(), IsEmpty());

  boxes.answers = {true};
  launcher->forgot_password_btn->click();
  // The recorded boxes were not cleared, so the count runs on: the declined question is 0, the
  // second question 1 and the confirmation 2.
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[2].kind, "info");
  EXPECT_EQ(boxes.boxes[2].title, "Reset Email Sent");
  EXPECT_EQ(boxes.boxes[2].text, "If an account uses that address, a reset link is on its way.");
  EXPECT_THAT(service.directory().password_reset_requests(), ElementsAre(EMAIL));
}

TEST_F(AccountDialogsTest, ResetRefusesWhatIsNotAnEmail) {
  // In turn: nothing typed, a domain without a dot, a space inside the name, and nothing before
  // the @. Each must be stopped before the question, which is why the warning is the only box.
  for (const char* typed : {"", "player@localhost", "pla yer@example.com", "@example.com"}) {
    // Clearing per case lets the count of one and index 0 speak for this address alone.
    boxes.boxes.clear();
    launcher->account_email_var.set(typed);
    launcher->request_password_reset();
    ASSERT_EQ(boxes.boxes.size(), 1u) << typed;
    EXPECT_EQ(boxes.boxes[0].kind, "warning");
    EXPECT_EQ(boxes.boxes[0].title, "Missing email");
    EXPECT_EQ(boxes.boxes[0].text, "Enter your account email first.");
  }
  EXPECT_THAT(service.directory().password_reset_requests(), IsEmpty());
}

TEST_F(AccountDialogsTest, AnUnreachableServiceFailsTheResetWithItsMessage) {
  // Stopping the service only now, after the launcher became ready in SetUp, makes the reset
  // request the one thing that fails.
  service.stop();
  boxes.answers = {true};
  launcher->request_password_reset();
  // Box 0 is the question answered Yes; the failure follows as box 1.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].kind, "error");
  EXPECT_EQ(boxes.boxes[1].title, "Reset Failed");
  // The wording depends on how the connection failed, so it is not pinned. It must not be empty,
  // though: an empty substring is found in any log, and the next check would then prove nothing.
  EXPECT_NE(boxes.boxes[1].text, "");
  EXPECT_THAT(error_log(), HasSubstr(boxes.boxes[1].text));
}

// --- Account settings --------------------------------------------------------

TEST_F(AccountDialogsTest, SettingsNeedTheEmailAndPasswordOfTheMainWindow) {
  launcher->pw_var.set("");
  launcher->open_account_settings();
  // The password is still empty from the first step, so getting "Missing email" from this call
  // also shows that it looks at the email before the password.
  launcher->account_email_var.set(" ");
  launcher->open_change_password();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].title, "Missing password");
  EXPECT_EQ(boxes.boxes[0].text, "Please enter your current account password.");
  EXPECT_EQ(boxes.boxes[1].title, "Missing email");
  EXPECT_EQ(boxes.boxes[1].text, "Please enter your account email.");
  EXPECT_EQ(open_dialog("account_settings_dialog"), nullptr);
}

TEST_F(AccountDialogsTest, EmailChangeMovesTheRecentListAndTheSavedPassword) {
  QWidget* dialog = open_settings();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Account Settings");
  EXPECT_TRUE(dialog->isModal());
  EXPECT_EQ(dialog->findChild<QLabel*>("current_email_label")->text(), EMAIL);
  // The stray spaces sit on opposite sides, so the two entries are equal only if both are trimmed
  // before they are compared.
  entry(dialog, "new_email")->setText(" new@example.com");
  entry(dialog, "confirm_email")->setText("new@example.com ");

  button(dialog, "Update Email")->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "info");
  EXPECT_EQ(boxes.boxes[0].title, "Email Changed");
  EXPECT_EQ(boxes.boxes[0].text, "Your login email is now new@example.com.");
  // The box belongs to the dialog and not to the main window, which the modal dialog blocks.
  EXPECT_EQ(boxes.boxes[0].owner, dialog);
  EXPECT_TRUE(service_accepts("new@example.com", PASSWORD));

  // The list was friend, old. The old address is replaced, not kept beside the new one, and the
  // account moves to the front: new, friend.
  EXPECT_THAT(launcher->recent_chars, ElementsAre("new@example.com", "friend@example.com"));
  // The password now sits under the new address, and no entry is left under the old one.
  EXPECT_THAT(launcher->saved_passwords, ElementsAre(Pair("new@example.com", PASSWORD)));
  EXPECT_EQ(launcher->account_email_var.get(), "new@example.com");
  EXPECT_EQ(launcher->pw_var.get(), PASSWORD);
  EXPECT_EQ(dialog->findChild<QLabel*>("current_email_label")->text(), "new@example.com");
  EXPECT_EQ(entry(dialog, "new_email")->text(), "");
  EXPECT_EQ(entry(dialog, "confirm_email")->text(), "");
  EXPECT_TRUE(dialog->isVisible());

  // Reads the settings file and the password store afresh, which proves that the change was saved
  // and not just made in the launcher's memory.
  const SettingsRecord saved = load_config(config, store);
  EXPECT_EQ(saved.recent_email, "new@example.com");
  EXPECT_THAT(saved.recent, ElementsAre("new@example.com", "friend@example.com"));
  EXPECT_THAT(saved.saved_passwords, ElementsAre(Pair("new@example.com", PASSWORD)));

  // The dialog now works for the new email: a second change starts from it.
  entry(dialog, "new_email")->setText("newer@example.com");
  entry(dialog, "confirm_email")->setText("newer@example.com");
  button(dialog, "Update Email")->click();
  EXPECT_EQ(boxes.boxes.back().title, "Email Changed");
  EXPECT_THAT(launcher->recent_chars, ElementsAre("newer@example.com", "friend@example.com"));
}

TEST_F(AccountDialogsTest, EmailChangeWithoutSavePasswordLeavesNoSavedPassword) {
  // SetUp left the box ticked and a password stored, so this test starts with an entry that the
  // change has to remove.
  launcher->remember_pw_var.set(false);
  QWidget* dialog = open_settings();
  entry(dialog, "new_email")->setText("new@example.com");
  entry(dialog, "confirm_email")->setText("new@example.com");

  button(dialog, "Update Email")->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Email Changed");
  EXPECT_THAT(launcher->saved_passwords, IsEmpty());
  EXPECT_FALSE(launcher->remember_pw_var.get());
  // Not saving the password affects only what is stored; the one typed in the main window stays
  // for further use in this run.
  EXPECT_EQ(launcher->pw_var.get(), PASSWORD);
  // Checks the whole store, so an entry left behind under the old address would fail the test as
  // well as a new one.
  EXPECT_THAT(store.entries, IsEmpty());
}

TEST_F(AccountDialogsTest, EmailInputProblemsSendNothing) {
  struct Case {
    const char* new_email;
    const char* confirm;
    const char* title;
    const char* text;
  };
  // In the two "Invalid email" rows both entries are equal, so a mismatch can't be the cause. The
  // mismatch row differs only in the ending, .com against .org. In the last row the spaces must be
  // trimmed before the comparison with the current address, or it would pass as a different one.
  const Case cases[] = {
      {"new@localhost", "new@localhost", "Invalid email", "Enter a valid email address."},
      {"new one@example.com", "new one@example.com", "Invalid email", "Enter a valid email address."},
      {"new@example.com", "new@example.org", "Mismatch", "The new email addresses do not match."},
      {" old@example.com ", "old@example.com", "No change", "Enter a different email address."},
  };
  QWidget* dialog = open_settings();
  for (const auto& c : cases) {
    boxes.boxes.clear();
    entry(dialog, "new_email")->setText(c.new_email);
    entry(dialog, "confirm_email")->setText(c.confirm);
    button(dialog, "Update Email")->click();
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.new_email;
    EXPECT_EQ(boxes.boxes[0].kind, "warning");
    EXPECT_EQ(boxes.boxes[0].title, c.title);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(boxes.boxes[0].owner, dialog);
  }
  EXPECT_TRUE(service_accepts(EMAIL, PASSWORD));
  // This is still the order SetUp wrote. A change that went through would have moved the account
  // to the front.
  EXPECT_THAT(launcher->recent_chars, ElementsAre("friend@example.com", EMAIL));
}

TEST_F(AccountDialogsTest, ARefusedEmailChangeShowsTheServicesText) {
  QWidget* dialog = open_settings();
  // This address is well formed and both entries agree, so the input checks let it through and the
  // refusal has to come from the service, where account 4 owns it.
  entry(dialog, "new_email")->setText("taken@example.com");
  entry(dialog, "confirm_email")->setText("taken@example.com");
  button(dialog, "Update Email")->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "error");
  EXPECT_EQ(boxes.boxes[0].title, "Change Failed");
  EXPECT_EQ(boxes.boxes[0].text, "That email address belongs to another account.");
  EXPECT_EQ(launcher->account_email_var.get(), EMAIL);

  // A wrong current password is an HTTP refusal: its message, and a log entry.
  launcher->pw_var.set("wrong-pass");
  launcher->open_account_settings();
  QWidget* second = nullptr;
  // The first dialog is still open under the same object name, and open_dialog might return that
  // one. This search leaves it out to reach the dialog opened after the password was changed to a
  // wrong one.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "account_settings_dialog" && widget->isVisible() && widget != dialog) second = widget;
  }
  ASSERT_NE(second, nullptr);
  entry(second, "new_email")->setText("new@example.com");
  entry(second, "confirm_email")->setText("new@example.com");
  button(second, "Update Email")->click();
  EXPECT_EQ(boxes.boxes.back().title, "Change Failed");
  // The first refusal left its box in the list, so the latest box is the one to look at here.
  EXPECT_EQ(boxes.boxes.back().text, "Invalid email or password.");
  EXPECT_THAT(error_log(), HasSubstr("Invalid email or password."));
}

TEST_F(AccountDialogsTest, PasswordChangeSavesTheNewPassword) {
  QWidget* dialog = open_settings();
  entry(dialog, "new_password")->setText("brand-new");
  entry(dialog, "confirm_password")->setText("brand-new");
  // The typed password must be masked on screen.
  EXPECT_EQ(entry(dialog, "new_password")->echoMode(), QLineEdit::Password);

  button(dialog, "Update Password")->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "info");
  EXPECT_EQ(boxes.boxes[0].title, "Password Changed");
  EXPECT_EQ(boxes.boxes[0].text, "Your account password was updated.");
  EXPECT_TRUE(service_accepts(EMAIL, "brand-new"));
  EXPECT_EQ(launcher->pw_var.get(), "brand-new");
  // "Save password" is ticked, so the stored entry is overwritten under the same email.
  EXPECT_THAT(launcher->saved_passwords, ElementsAre(Pair(EMAIL, "brand-new")));
  // A password change also counts as use of the account: friend, old becomes old, friend, although
  // the address itself did not change.
  EXPECT_THAT(launcher->recent_chars, ElementsAre(EMAIL, "friend@example.com"));
  EXPECT_EQ(entry(dialog, "new_password")->text(), "");
  EXPECT_EQ(entry(dialog, "confirm_password")->text(), "");
  const SettingsRecord saved = load_config(config, store);
  EXPECT_THAT(saved.recent, ElementsAre(EMAIL, "friend@example.com"));
  EXPECT_THAT(saved.saved_passwords, ElementsAre(Pair(EMAIL, "brand-new")));

  // The dialog's current password is the new one now.
  entry(dialog, "new_password")->setText("brand-new");
  entry(dialog, "confirm_password")->setText("brand-new");
  button(dialog, "Update Password")->click();
  // The same text is refused only because it is now the current password. A dialog that still
  // compared with "secret1" would send it and report another change.
  EXPECT_EQ(boxes.boxes.back().title, "No change");
}

TEST_F(AccountDialogsTest, PasswordChangeWithoutSavePasswordForgetsTheSavedOne) {
  // With the box unticked the stored "secret1" must go, too; kept, it would be an outdated
  // password filled in at the next start.
  launcher->remember_pw_var.set(false);
  QWidget* dialog = open_settings();
  entry(dialog, "new_password")->setText("brand-new");
  entry(dialog, "confirm_password")->setText("brand-new");
  button(dialog, "Update Password")->click();
  EXPECT_EQ(boxes.boxes.back().title, "Password Changed");
  EXPECT_THAT(launcher->saved_passwords, IsEmpty());
  EXPECT_THAT(store.entries, IsEmpty());
}

TEST_F(AccountDialogsTest, PasswordInputProblemsSendNothing) {
  struct Case {
    const char* new_password;
    const char* confirm;
    const char* title;
    const char* text;
  };
  // Each row passes the checks before the one it is meant for: "five5" is one character short of
  // six, "sixsix" has exactly six and so reaches the comparison, and PASSWORD has seven and
  // matches its confirmation, leaving only the check against the current password.
  const Case cases[] = {
      {"five5", "five5", "Weak password", "Password must be at least 6 characters long."},
      {"sixsix", "sixsiz", "Mismatch", "The new passwords do not match."},
      {PASSWORD, PASSWORD, "No change", "Enter a different password."},
  };
  QWidget* dialog = open_settings();
  for (const auto& c : cases) {
    boxes.boxes.clear();
    entry(dialog, "new_password")->setText(c.new_password);
    entry(dialog, "confirm_password")->setText(c.confirm);
    button(dialog, "Update Password")->click();
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.new_password;
    EXPECT_EQ(boxes.boxes[0].kind, "warning");
    EXPECT_EQ(boxes.boxes[0].title, c.title);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
  }
  EXPECT_TRUE(service_accepts(EMAIL, PASSWORD));
}

TEST_F(AccountDialogsTest, SixAccentedLettersAreALongEnoughPassword) {
  QWidget* dialog = open_settings();
  // An é takes more than one byte in UTF-8, so five of them already exceed six bytes. "Weak
  // password" here shows that the length is counted in letters, not in bytes.
  entry(dialog, "new_password")->setText(QString::fromUtf8("ééééé"));
  entry(dialog, "confirm_password")->setText(QString::fromUtf8("ééééé"));
  button(dialog, "Update Password")->click();
  EXPECT_EQ(boxes.boxes.back().title, "Weak password");

  // Six letters are exactly the minimum, so the limit itself is accepted.
  entry(dialog, "new_password")->setText(QString::fromUtf8("éééééé"));
  entry(dialog, "confirm_password")->setText(QString::fromUtf8("éééééé"));
  button(dialog, "Update Password")->click();
  EXPECT_EQ(boxes.boxes.back().title, "Password Changed");
  // The literal is compared as it stands in the source, so the letters must reach the service
  // without being lost or replaced on the way through QString and the request.
  EXPECT_TRUE(service_accepts(EMAIL, "éééééé"));
}

TEST_F(AccountDialogsTest, AFailedSaveAfterAChangeIsToldAndTheChangeStillConfirmed) {
  QWidget* dialog = open_settings();
  // A folder where the settings file belongs can't be replaced by the file.
  fs::remove(config);
  // The file has to be removed first, because a directory can't be created over an existing file
  // of that name.
  fs::create_directories(config);
  entry(dialog, "new_password")->setText("brand-new");
  entry(dialog, "confirm_password")->setText("brand-new");
  button(dialog, "Update Password")->click();
  entry(dialog, "new_email")->setText("new@example.com");
  entry(dialog, "confirm_email")->setText("new@example.com");
  // The email change comes second on purpose: the service accepts it only with "brand-new", so the
  // dialog must have adopted the new password even though saving it failed.
  button(dialog, "Update Email")->click();

  // Each change is confirmed, and each failed save told with its reason.
  ASSERT_EQ(boxes.boxes.size(), 4u);
  // For each change the failed save is told first and the success second, giving two pairs in the
  // order the buttons were pressed.
  const char* titles[] = {"Settings Not Saved", "Password Changed", "Settings Not Saved", "Email Changed"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(boxes.boxes[i].title, titles[i]);
    EXPECT_EQ(boxes.boxes[i].owner, dialog);
  }
  EXPECT_EQ(boxes.boxes[0].kind, "warning");
  EXPECT_THAT(boxes.boxes[0].text, HasSubstr("could not save its settings"));
  EXPECT_THAT(boxes.boxes[0].text, HasSubstr(config.filename().string()));
  // Both changes hold at the service; a settings file that can't be written doesn't undo them.
  EXPECT_TRUE(service_accepts("new@example.com", "brand-new"));
  EXPECT_EQ(entry(dialog, "new_password")->text(), "");
  EXPECT_EQ(launcher->pw_var.get(), "brand-new");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_NE(error_log(), "");
}

TEST_F(AccountDialogsTest, CloseDestroysTheDialog) {
  // A QPointer turns null when its widget is destroyed, while a plain pointer would be left
  // dangling and could not be tested.
  QPointer<QWidget> dialog = open_settings();
  button(dialog, "Close")->click();
  // A widget released with deleteLater is destroyed only when its deferred delete event is
  // handled. No event loop runs in the test body, so the event is delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
}

TEST_F(AccountDialogsTest, ReturnInAnEntryPressesNoButton) {
  QWidget* dialog = open_settings();
  ASSERT_NE(dialog, nullptr);
  // Valid, matching addresses are filled in so that a press of "Update Email" would succeed and
  // show a box. With empty entries the test would notice less.
  entry(dialog, "new_email")->setText("new@example.com");
  entry(dialog, "confirm_email")->setText("new@example.com");
  for (const char* name : {"new_email", "confirm_email", "new_password", "confirm_password"}) {
    // Return in a Qt dialog normally presses its default button. Here that could send an account
    // change while the player is still typing.
    QTest::keyClick(entry(dialog, name), Qt::Key_Return);
  }
  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_TRUE(service_accepts(EMAIL, PASSWORD));
  EXPECT_TRUE(dialog->isVisible());

  launcher->open_online_page();
  QWidget* links = open_dialog("website_links_dialog");
  ASSERT_NE(links, nullptr);
  // The key goes to the dialog itself, as there is no entry to type in; no link may open and
  // "Close" may not be pressed.
  QTest::keyClick(links, Qt::Key_Return);
  EXPECT_THAT(opened_urls, IsEmpty());
  EXPECT_TRUE(links->isVisible());
}

// --- Website links -----------------------------------------------------------

TEST_F(AccountDialogsTest, WebsiteLinksOpenInTheBrowserAndTheDialogStays) {
  launcher->open_online_page();
  QWidget* dialog = open_dialog("website_links_dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Website Links");
  EXPECT_EQ(dialog->parentWidget(), launcher.get());
  EXPECT_TRUE(dialog->isModal());

  // The order of the captions fixes the order of the addresses expected below.
  for (const char* caption : {"ACCOUNT MANAGEMENT", "ONLINE PLAYERS", "CLANS"}) {
    button(dialog, caption)->click();
  }

  // opened_urls collects what would go to the browser, and it must hold one address for each
  // click, with nothing opened twice.
  EXPECT_THAT(opened_urls, ElementsAre(std::string(DEFAULT_ACCOUNT_MANAGEMENT_URL), std::string(DEFAULT_ONLINE_URL),
                                       std::string(DEFAULT_CLANS_URL)));
  EXPECT_TRUE(dialog->isVisible());
  button(dialog, "Close")->click();
  // The dialog counts as gone once it is hidden, even if the widget still waits for its deletion.
  EXPECT_EQ(open_dialog("website_links_dialog"), nullptr);
}

}  // namespace
}  // namespace tallemor::testing
