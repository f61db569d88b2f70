// Every request started from a button shows the busy cursor over its window
// and disables that button until the reply is in.

#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "character_window.h"
#include "held_reply.h"
#include "launcher_fixture.h"

namespace tallemor::testing {
namespace {

// Returns the first visible match or null. account_settings() uses the null to tell that the
// dialog still has to be opened.
QWidget* visible_window_named(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

// Searches children at any depth and needs the exact caption. A changed caption gives null, which
// the test's ASSERT_NE reports before the button is used.
QPushButton* button_in(QWidget* window, const char* caption) {
  for (auto* button : window->findChildren<QPushButton*>()) {
    if (button->text() == caption) {
      return button;
    }
  }
  return nullptr;
}

class RequestFeedbackTest : public LauncherFixture {
 protected:
  // Leaves the launcher ready with its fields filled in but not signed in; character_window()
  // signs in when a case first needs it. The scripted login returns one character, so the list is
  // not empty when the Delete case runs.
  void SetUp() override {
    install_client();
    point_at(service);
    start();
    ASSERT_TRUE(launcher->is_ready());
    service.reply("login", {{"ok", true},
                            {"account_id", 5},
                            {"characters", nlohmann::json::parse(R"([{"id": 11, "name": "Aldric"}])")}});
    launcher->account_email_var.set("player@example.com");
    launcher->pw_var.set("secret");
  }

  // Signs in on first use and hands back the same window while it stays open, so Create and Delete
  // can share it. It relies on the login reply scripted in SetUp(), since the popup is
  // dereferenced without a check.
  CharacterWindow& character_window() {
    if (launcher->character_popup.isNull()) {
      launcher->sign_in();
    }
    return *launcher->character_popup;
  }

  // Reuses a dialog left open by an earlier case, so the two account cases do not open a second
  // one.
  QWidget* account_settings() {
    if (QWidget* open = visible_window_named("account_settings_dialog")) {
      return open;
    }
    launcher->open_account_settings();
    return visible_window_named("account_settings_dialog");
  }

  ScriptedAccountService service;
};

TEST_F(RequestFeedbackTest, TheButtonWaitsWithABusyCursorUntilTheReply) {
  struct Case {
    const char* name;
    const char* operation;
    // Prepares the request and returns its window and button.
    std::function<std::pair<QWidget*, QPushButton*>()> prepare;
  };
  // The cases run in this order on one launcher, so windows opened by one case may still be there
  // for the next. Each prepare step leaves the request one click away.
  const Case cases[] = {
      {"Create", "create-character",
       [this] {
         CharacterWindow& popup = character_window();
         popup.name_entry->setText(QStringLiteral("Brannoc"));
         return std::pair<QWidget*, QPushButton*>{&popup, popup.create_btn};
       }},
      {"Delete", "delete-character",
       [this] {
         CharacterWindow& popup = character_window();
         // Deleting asks for confirmation twice. The answers are queued here, before the click,
         // because the boxes open while the click is running.
         boxes.answers = {true, true};
         return std::pair<QWidget*, QPushButton*>{&popup, popup.delete_btn};
       }},
      {"FORGOT PASSWORD?", "request-password-reset",
       [this] {
         boxes.answers = {true};
         return std::pair<QWidget*, QPushButton*>{launcher.get(), launcher->forgot_password_btn};
       }},
      {"Update Email", "change-email",
       [this] {
         QWidget* dialog = account_settings();
         // The new address and its confirmation get the same text, so that the form has a matching
         // pair to send.
         dialog->findChild<QLineEdit*>("new_email")->setText("new@example.com");
         dialog->findChild<QLineEdit*>("confirm_email")->setText("new@example.com");
         return std::pair<QWidget*, QPushButton*>{dialog, button_in(dialog, "Update Email")};
       }},
      {"Update Password", "change-password",
       [this] {
         QWidget* dialog = account_settings();
         dialog->findChild<QLineEdit*>("new_password")->setText("brand-new");
         dialog->findChild<QLineEdit*>("confirm_password")->setText("brand-new");
         return std::pair<QWidget*, QPushButton*>{dialog, button_in(dialog, "Update Password")};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [window, button] = c.prepare();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(button, nullptr);
    bool busy_cursor = false;
    bool disabled = false;
    // Set up after prepare() and before the click, so the reply is already under control when the
    // request arrives. The refusal text "Not now." is what the last check looks for.
    HeldReply held(service, c.operation, {{"ok", false}, {"message", "Not now."}});
    // Structured bindings cannot be captured by a plain [&] in C++17, so both pointers are copied
    // in by name. The two flags are written here, while the reply is held, and read after the
    // click returns.
    held.look_while_open([&, window = window, button = button] {
      busy_cursor = window->cursor().shape() == Qt::WaitCursor;
      disabled = !button->isEnabled();
    });
    // Drops boxes recorded during prepare(), so that those found later come from this request.
    boxes.boxes.clear();

    button->click();

    // Had no request been sent, both flags would still be false and the checks below would fail
    // for a misleading reason.
    ASSERT_TRUE(held.looked()) << "the request never reached the service";
    EXPECT_TRUE(busy_cursor);
    EXPECT_TRUE(disabled);
    EXPECT_NE(window->cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(button->isEnabled());
    // The reply arrived and was shown.
    ASSERT_FALSE(boxes.boxes.empty());
    // The last box is checked because confirmation boxes, as in the Delete case, are recorded
    // ahead of the reply's.
    EXPECT_EQ(boxes.boxes.back().text, "Not now.");
  }
}

}  // namespace
}  // namespace tallemor::testing
