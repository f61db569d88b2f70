// The windows with the keyboard: where typing starts, keys on the character
// list, and a name for every field that assistive tools can read.

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "character_window.h"
#include "launcher_fixture.h"

namespace tallemor::testing {
namespace {

using ::testing::IsEmpty;

// Null when no window of that name is open. The test that uses it checks for null before it looks
// inside the window.
QWidget* visible_window_named(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

// Asks the window for its focus widget, which is known even when the window is not the active one.
// A compound widget such as an editable combo box may pass the focus to an inner line edit, so a
// focused descendant counts as well.
bool holds_focus(const QWidget* widget, const QWidget* window) {
  const QWidget* focused = window->focusWidget();
  return focused != nullptr && (focused == widget || widget->isAncestorOf(focused));
}

class KeyboardTest : public LauncherFixture {
 protected:
  void SetUp() override {
    install_client();
    point_at(service);
    service.reply("login", {{"ok", true},
                            {"account_id", 5},
                            {"characters", nlohmann::json::parse(R"([{"id": 11, "name": "Aldric"}])")}});
  }

  // Starts the launcher, signs in and gives the open character window. The check is an EXPECT
  // because an ASSERT returns without a value and can't be used in a function that returns a
  // reference. SetUp has to script the login reply first.
  CharacterWindow& signed_in() {
    start();
    launcher->account_email_var.set("player@example.com");
    launcher->pw_var.set("secret");
    launcher->sign_in();
    EXPECT_FALSE(launcher->character_popup.isNull());
    return *launcher->character_popup;
  }

  ScriptedAccountService service;
};

TEST_F(KeyboardTest, TypingStartsAtTheFirstEmptyField) {
  struct Case {
    const char* name;
    const char* settings;
    bool saved_password;
    std::function<QWidget*(const Launcher&)> expected;
  };
  // The second and third cases share these settings and differ only in the stored password, which
  // moves the focus from the password field to the sign-in button.
  const char* recent = "[recent]\ncharacters = a@example.com\nemail = a@example.com\n";
  const Case cases[] = {
      {"no recent email", "", false, [](const Launcher& l) -> QWidget* { return l.email_combo; }},
      {"recent email, no saved password", recent, false,
       [](const Launcher& l) -> QWidget* { return l.password_entry; }},
      {"recent email with saved password", recent, true, [](const Launcher& l) -> QWidget* { return l.sign_in_btn; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings and passwords are put in place before start(), which replaces the launcher of the
    // previous case. The store is cleared each time so that no password carries over from an
    // earlier case.
    write_file(config, c.settings);
    store.entries.clear();
    if (c.saved_password) {
      store.entries["a@example.com"] = "secret";
    }
    start();
    EXPECT_TRUE(holds_focus(c.expected(*launcher), launcher.get()));
  }
}

TEST_F(KeyboardTest, TheCharacterListHasTheFocusAndDeleteDeletes) {
  CharacterWindow& popup = signed_in();
  EXPECT_TRUE(holds_focus(popup.char_list, &popup));

  // The first question is answered with no, so exactly one box is expected and nothing needs to be
  // scripted for a deletion.
  boxes.answers = {false};
  QTest::keyClick(popup.char_list, Qt::Key_Delete);

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Delete Character");
  EXPECT_EQ(boxes.boxes[0].text, "Are you sure you want to delete Aldric?");
}

TEST_F(KeyboardTest, EveryFieldHasANameAndItsLabelPointsAtIt) {
  CharacterWindow& popup = signed_in();
  // Both dialogs are opened with the character window as their parent and stay open together, so
  // all four windows can be checked in one pass.
  launcher->open_client_options(&popup);
  QWidget* client_options = visible_window_named("client_options_dialog");
  launcher->open_account_settings(&popup);
  QWidget* account_settings = visible_window_named("account_settings_dialog");

  struct Labelled {
    const char* label;  // its text
    const char* field;  // the field's object name
  };
  struct Window {
    QWidget* window;
    std::vector<Labelled> labelled;
  };
  // One row for each window, with the labels that must lead to a field. Fields without such a
  // label, such as the character list, are left out here but still need an accessible name.
  const Window windows[] = {
      {launcher.get(), {{"Account Email", "email_combo"}, {"Password", "password_entry"}}},
      {&popup, {{"New Character", "name_entry"}}},
      {client_options,
       {{"Window Resolution", "resolution_combo"}, {"Download limit (MB/s)", "download_limit_entry"}}},
      {account_settings,
       {{"New Email", "new_email"},
        {"Confirm Email", "confirm_email"},
        {"New Password", "new_password"},
        {"Confirm Password", "confirm_password"}}},
  };

  for (const auto& [window, labelled] : windows) {
    ASSERT_NE(window, nullptr);
    SCOPED_TRACE(window->windowTitle().toStdString());
    std::vector<QWidget*> fields;
    for (auto* entry : window->findChildren<QLineEdit*>()) {
      // An editable combo box contains a line edit of its own. That inner edit is skipped, because
      // the combo box is collected below and carries the name.
      if (qobject_cast<QComboBox*>(entry->parentWidget()) == nullptr) {
        fields.push_back(entry);
      }
    }
    for (auto* combo : window->findChildren<QComboBox*>()) {
      fields.push_back(combo);
    }
    for (auto* list : window->findChildren<QListWidget*>()) {
      fields.push_back(list);
    }
    EXPECT_FALSE(fields.empty());
    for (QWidget* field : fields) {
      // The class name is printed on failure, since a field without an accessible name has little
      // else to identify it.
      EXPECT_FALSE(field->accessibleName().isEmpty()) << field->metaObject()->className();
    }

    // The dialogs are children of the character window: only this window's own labels count.
    std::vector<QLabel*> labels;
    // findChildren also goes down into child dialogs, so each label is asked which window it
    // belongs to.
    for (auto* label : window->findChildren<QLabel*>()) {
      if (label->window() == window) {
        labels.push_back(label);
      }
    }
    for (const auto& [text, field_name] : labelled) {
      SCOPED_TRACE(text);
      std::vector<QLabel*> named;
      // The init-capture makes a plain variable of the structured binding, which a lambda can't
      // capture by name before C++20.
      std::copy_if(labels.begin(), labels.end(), std::back_inserter(named),
                   [text = text](const QLabel* label) { return label->text() == QLatin1String(text); });
      // Exactly one match is required: a missing label and a duplicated text both fail here,
      // before the label's buddy is compared.
      ASSERT_EQ(named.size(), 1u);
      auto* field = window->findChild<QWidget*>(QLatin1String(field_name));
      ASSERT_NE(field, nullptr) << field_name;
      EXPECT_EQ(named[0]->buddy(), field);
    }
    // A labelled field added later needs its row above.
    const auto with_buddy =
        std::count_if(labels.begin(), labels.end(), [](const QLabel* label) { return label->buddy() != nullptr; });
    // Counts the labels that point at a field and compares them with the table, for example two in
    // the launcher window and four in the account settings.
    EXPECT_EQ(static_cast<std::size_t>(with_buddy), labelled.size());
  }
}

}  // namespace
}  // namespace tallemor::testing
