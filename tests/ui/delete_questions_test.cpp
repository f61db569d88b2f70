// The two questions before a character is deleted, shown in the toolkit's own
// boxes and answered with the keyboard: Return alone must never delete.

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "character_window.h"
#include "launcher_fixture.h"

namespace tallemor::testing {
namespace {

// Builds the launcher by hand instead of with start(), because the recorded boxes have to be
// replaced by the toolkit's real ones before the Launcher gets its environment. The service's
// replies are scripted before sign_in() runs, and each test starts with one character, Aldric, in
// an open character window.
class DeleteQuestionsTest : public LauncherFixture {
 protected:
  void SetUp() override {
    install_client();
    point_at(service);
    auto env = environment();
    env.message_boxes = &toolkit_boxes;
    launcher = std::make_unique<Launcher>(env);
    ASSERT_TRUE(launcher->is_ready());
    launcher->show();
    service.reply("login", {{"ok", true},
                            {"account_id", 5},
                            {"characters", nlohmann::json::parse(R"([{"id": 11, "name": "Aldric"}])")}});
    service.reply("delete-character", {{"ok", true}, {"characters", nlohmann::json::array()}});
    launcher->account_email_var.set("player@example.com");
    launcher->pw_var.set("secret");
    launcher->sign_in();
    ASSERT_FALSE(launcher->character_popup.isNull());
  }

  // Presses keys[n] in the n-th box that opens, recording the boxes' titles.
  void press_in_boxes(std::vector<Qt::Key> keys) {
    // A question box blocks do_delete() in its own event loop, where this timer keeps firing. Call
    // this before do_delete(), or nobody answers the box. The keys are captured by value because
    // the handler outlives this call.
    QObject::connect(&poll, &QTimer::timeout, [this, keys] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // A box can still be visible at the next tick, so the property marks it as answered and it
        // gets one key.
        if (box != nullptr && box->isVisible() && !box->property("answered").toBool()) {
          box->setProperty("answered", true);
          // The title is added before the key is chosen, so the first box sees size 1 and gets
          // keys[0]. With two keys, a third box sees size 3 and gets Escape.
          titles.push_back(box->windowTitle().toStdString());
          // A box nobody expected is closed, and shows in the titles.
          QTest::keyClick(box, titles.size() <= keys.size() ? keys[titles.size() - 1] : Qt::Key_Escape);
        }
      }
    });
    poll.start(5);
  }

  // Counts the delete requests that reached the service since the test began, not since the last
  // call.
  int delete_requests() const {
    int count = 0;
    for (const auto& request : service.received()) {
      count += request.operation == "delete-character" ? 1 : 0;
    }
    return count;
  }

  ScriptedAccountService service;
  QtMessageBoxes toolkit_boxes{std::filesystem::path("no-such-folder") / "launcher.ico"};
  QTimer poll;
  std::vector<std::string> titles;
};

TEST_F(DeleteQuestionsTest, ReturnInEitherQuestionKeepsTheCharacter) {
  struct Case {
    const char* name;
    std::vector<Qt::Key> keys;
    std::size_t questions;
  };
  const Case cases[] = {
      {"Return twice", {Qt::Key_Return, Qt::Key_Return}, 1},
      {"Yes, then Return", {Qt::Key_Y, Qt::Key_Return}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    titles.clear();
    // Drops the handler of the previous case. Otherwise it would stay connected beside the new one
    // and could answer a box with the old keys.
    poll.disconnect();
    press_in_boxes(c.keys);
    launcher->character_popup->do_delete();
    poll.stop();

    // Both questions carry the same title, so the expected list is that title repeated once for
    // each question.
    EXPECT_EQ(titles, std::vector<std::string>(c.questions, "Delete Character"));
    EXPECT_EQ(delete_requests(), 0);
    EXPECT_EQ(launcher->character_popup->characters.size(), 1u);
  }
}

TEST_F(DeleteQuestionsTest, YesToBothQuestionsDeletes) {
  press_in_boxes({Qt::Key_Y, Qt::Key_Y});
  launcher->character_popup->do_delete();
  poll.stop();

  EXPECT_EQ(titles.size(), 2u);
  EXPECT_EQ(delete_requests(), 1);
  // The scripted reply carries an empty character list, and the window must have taken it over.
  EXPECT_TRUE(launcher->character_popup->characters.empty());
}

}  // namespace
}  // namespace tallemor::testing
