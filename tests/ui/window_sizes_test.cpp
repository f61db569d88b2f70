// Buttons as wide as their captions need, and windows that keep their size
// whatever text they show.

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QLayout>
#include <QPushButton>

#include "character_window.h"
#include "launcher_fixture.h"

namespace tallemor::testing {
namespace {

class WindowSizesTest : public LauncherFixture {
 protected:
  void SetUp() override {
    install_client();
    point_at(service);
    start();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use the launcher
    // without checking it again.
    ASSERT_TRUE(launcher->is_ready());
  }

  // The login reply is scripted before sign_in() is called, and the window is expected as soon as
  // that call returns. The reference is to the launcher's own window, so it is valid only while
  // that window exists.
  CharacterWindow& signed_in_with(const nlohmann::json& rows) {
    service.reply("login", {{"ok", true}, {"account_id", 5}, {"characters", rows}});
    launcher->account_email_var.set("player@example.com");
    launcher->pw_var.set("secret");
    launcher->sign_in();
    EXPECT_FALSE(launcher->character_popup.isNull());
    return *launcher->character_popup;
  }

  ScriptedAccountService service;
};

TEST_F(WindowSizesTest, ButtonsAreAsWideAsTheirCaptions) {
  CharacterWindow& popup = signed_in_with(nlohmann::json::parse(R"([{"id": 1, "name": "Aldric"}])"));
  // Qt lays widgets out lazily; activating the layout now makes the widths and positions read
  // below current.
  popup.layout()->activate();
  for (QPushButton* button : {popup.create_btn, popup.delete_btn, popup.play_btn, popup.options_btn,
                              launcher->sign_in_btn, launcher->forgot_password_btn}) {
    SCOPED_TRACE(button->text().toStdString());
    const int caption = QFontMetrics(button->font()).horizontalAdvance(button->text());
    EXPECT_GE(button->width(), caption);
    // Padding and bevel, no more.
    EXPECT_LE(button->width(), caption + 40);
  }
  // PLAY stands apart at the right of its row.
  EXPECT_GT(popup.play_btn->x() - popup.delete_btn->geometry().right(), popup.delete_btn->width());
}

TEST_F(WindowSizesTest, TheCharacterWindowKeepsItsSizeForALongName) {
  const std::string long_name(80, 'W');
  CharacterWindow& popup = signed_in_with(nlohmann::json::array(
      {{{"id", 1}, {"name", "Aldric"}}, {{"id", 2}, {"name", long_name}}}));
  popup.layout()->activate();
  const QSize before = popup.size();

  popup.char_list->setCurrentRow(1);
  // Applies any layout change the new text asked for, so that growth would show in size().
  popup.layout()->activate();

  // Without this check the size comparison would also pass if the long name never reached the
  // label.
  EXPECT_NE(popup.details_label->text().toStdString().find(long_name), std::string::npos);
  EXPECT_EQ(popup.size(), before);
}

}  // namespace
}  // namespace tallemor::testing
