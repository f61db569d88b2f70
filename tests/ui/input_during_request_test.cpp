// Clicks and keys the player gives while a request runs are discarded: they
// neither act during the request nor come back once it is done.

#include <chrono>
#include <functional>
#include <thread>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "character_window.h"
#include "launcher_fixture.h"

namespace tallemor::testing {
namespace {

using ::testing::IsEmpty;

constexpr auto SLOW_REPLY = std::chrono::milliseconds(700);
constexpr int INPUT_AFTER_MS = 150;

// A press and a release posted to the middle of `widget`, as a window system
// queues them.
void post_click(QWidget* widget) {
  const QPointF centre = QRectF(widget->rect()).center();
  const QPointF global = widget->mapToGlobal(centre);
  QApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                  Qt::LeftButton, Qt::NoModifier));
  QApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                  Qt::NoButton, Qt::NoModifier));
}

class InputDuringRequestTest : public LauncherFixture {
 protected:
  void SetUp() override {
    install_client();
    point_at(service);
    start();
    ASSERT_TRUE(launcher->is_ready());
    launcher->account_email_var.set("player@example.com");
    launcher->pw_var.set("secret");
  }

  void answer_slowly(const std::string& operation, nlohmann::json reply) {
    service.on(operation, [reply](const nlohmann::json&, httplib::Response& response) {
      std::this_thread::sleep_for(SLOW_REPLY);
      response.set_content(reply.dump(), "application/json");
    });
  }

  int requests(const std::string& operation) const {
    int count = 0;
    for (const auto& request : service.received()) {
      count += request.operation == operation ? 1 : 0;
    }
    return count;
  }

  // Runs `input` once the request has started, then `request` itself, and lets
  // anything held back arrive afterwards.
  void give_input_during(const std::function<void()>& request, const std::function<void()>& input) {
    QTimer::singleShot(INPUT_AFTER_MS, input);
    request();
    for (int round = 0; round < 5; ++round) {
      QApplication::processEvents();
      QTest::qWait(20);
    }
  }

  nlohmann::json signed_in_reply() const {
    return {{"ok", true},
            {"account_id", 5},
            {"characters", nlohmann::json::parse(R"([{"id": 11, "name": "Aldric", "level": 3}])")}};
  }

  ScriptedAccountService service;
};

TEST_F(InputDuringRequestTest, InputDuringSignInIsDiscarded) {
  struct Case {
    const char* name;
    std::function<void(Launcher&)> input;
  };
  const Case cases[] = {
      {"Return in the password field", [](Launcher& l) { QTest::keyClick(l.password_entry, Qt::Key_Return); }},
      {"click on FORGOT PASSWORD?", [](Launcher& l) { QTest::mouseClick(l.forgot_password_btn, Qt::LeftButton); }},
      {"queued click on FORGOT PASSWORD?", [](Launcher& l) { post_click(l.forgot_password_btn); }},
  };
  answer_slowly("login", signed_in_reply());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int logins_before = requests("login");
    boxes.boxes.clear();
    delete launcher->character_popup.data();
    launcher->show();

    give_input_during([this] { launcher->sign_in(); }, [this, &c] { c.input(*launcher); });

    EXPECT_EQ(requests("login"), logins_before + 1);
    EXPECT_EQ(requests("request-password-reset"), 0);
    EXPECT_THAT(boxes.boxes, IsEmpty());
    ASSERT_FALSE(launcher->character_popup.isNull());
    int character_windows = 0;
    for (QWidget* window : visible_windows()) {
      character_windows += qobject_cast<CharacterWindow*>(window) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(character_windows, 1);
  }
}

TEST_F(InputDuringRequestTest, ClickOnDeleteDuringACreateAsksNothing) {
  service.reply("login", signed_in_reply());
  launcher->sign_in();
  ASSERT_FALSE(launcher->character_popup.isNull());
  CharacterWindow& popup = *launcher->character_popup;
  answer_slowly("create-character",
                {{"ok", true}, {"characters", nlohmann::json::parse(R"([{"id": 11, "name": "Aldric"},
                                                                        {"id": 12, "name": "Brannoc"}])")}});
  popup.name_entry->setText(QStringLiteral("Brannoc"));

  give_input_during([&popup] { popup.do_create(); },
                    [&popup] {
                      QTest::mouseClick(popup.delete_btn, Qt::LeftButton);
                      post_click(popup.delete_btn);
                      QTest::keyClick(popup.char_list, Qt::Key_Delete);
                    });

  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_EQ(requests("create-character"), 1);
  EXPECT_EQ(requests("delete-character"), 0);
  EXPECT_EQ(popup.characters.size(), 2u);
}

}  // namespace
}  // namespace tallemor::testing
