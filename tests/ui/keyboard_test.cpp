// The windows with the keyboard: where typing starts, keys on the character
// list, and a name for every field that assistive tools can read.

#include <functional>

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

QWidget* visible_window_named(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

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
  const char* recent = "[recent]\ncharacters = a@example.com\nemail = a@example.com\n";
  const Case cases[] = {
      {"no recent email", "", false, [](const Launcher& l) -> QWidget* { return l.email_combo; }},
      {"recent email, no saved password", recent, false,
       [](const Launcher& l) -> QWidget* { return l.password_entry; }},
      {"recent email with saved password", recent, true, [](const Launcher& l) -> QWidget* { return l.sign_in_btn; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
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

  boxes.answers = {false};
  QTest::keyClick(popup.char_list, Qt::Key_Delete);

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Delete Character");
  EXPECT_EQ(boxes.boxes[0].text, "Are you sure you want to delete Aldric?");
}

TEST_F(KeyboardTest, EveryFieldHasANameAndItsLabelPointsAtIt) {
  CharacterWindow& popup = signed_in();
  launcher->open_client_options(&popup);
  std::vector<QWidget*> windows{launcher.get(), &popup, visible_window_named("client_options_dialog")};
  launcher->open_account_settings(&popup);
  windows.push_back(visible_window_named("account_settings_dialog"));

  for (QWidget* window : windows) {
    ASSERT_NE(window, nullptr);
    SCOPED_TRACE(window->windowTitle().toStdString());
    std::vector<QWidget*> fields;
    for (auto* entry : window->findChildren<QLineEdit*>()) {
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
      EXPECT_FALSE(field->accessibleName().isEmpty()) << field->metaObject()->className();
    }
    // A label that names a field is its buddy.
    for (auto* label : window->findChildren<QLabel*>()) {
      for (QWidget* field : fields) {
        if (field->accessibleName() == label->text()) {
          EXPECT_EQ(label->buddy(), field) << label->text().toStdString();
        }
      }
    }
  }
}

}  // namespace
}  // namespace tallemor::testing
