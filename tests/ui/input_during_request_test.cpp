// Clicks and keys the player gives while a request runs are discarded: they
// neither act during the request nor come back once it is done.

#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "character_window.h"
#include "held_reply.h"
#include "launcher_fixture.h"

namespace tallemor::testing {
namespace {

using ::testing::IsEmpty;

// A press and a release posted to the middle of `widget`, as a window system
// queues them.
void post_click(QWidget* widget) {
  // postEvent() takes ownership of the events and returns at once; they are delivered when the
  // event loop next runs. This differs from QTest::mouseClick(), which delivers its click before
  // it returns. The release reports no button as held, since the left one has just gone up.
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

  // Counts over the whole test, so a test with several cases has to compare with a count taken
  // beforehand.
  int requests(const std::string& operation) const {
    int count = 0;
    for (const auto& request : service.received()) {
      count += request.operation == operation ? 1 : 0;
    }
    return count;
  }

  // Runs `request`, gives `input` while the service holds its reply, and lets
  // anything held back arrive afterwards.
  void give_input_during(HeldReply& reply, const std::function<void()>& request, const std::function<void()>& input) {
    // The look has to be set up first, because it notes how many requests have arrived so far and
    // waits for one more. The request then runs to its end, with the input given from the poll
    // timer while the reply is held.
    reply.look_while_open(input);
    request();
    EXPECT_TRUE(reply.looked()) << "the request never reached the service";
    // Five rounds of at least 20 ms each give queued or delayed input time to arrive. Without them
    // a click that comes back late would go unnoticed by the checks that follow.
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
  // Two cases deliver their input directly while the request is open. The third leaves a click in
  // the event queue, which could otherwise be handled after the request is done.
  const Case cases[] = {
      {"Return in the password field", [](Launcher& l) { QTest::keyClick(l.password_entry, Qt::Key_Return); }},
      {"click on FORGOT PASSWORD?", [](Launcher& l) { QTest::mouseClick(l.forgot_password_btn, Qt::LeftButton); }},
      {"queued click on FORGOT PASSWORD?", [](Launcher& l) { post_click(l.forgot_password_btn); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case registers its own handler for the login with its own gate, and the gate is
    // released at the latest when the case ends.
    HeldReply login(service, "login", signed_in_reply());
    const int logins_before = requests("login");
    boxes.boxes.clear();
    // Removes the character window of the previous case; in the first case the pointer is null and
    // delete does nothing. The guarded pointer then reads null, so the check after the request
    // shows that this sign-in opened a new window.
    delete launcher->character_popup.data();
    launcher->show();

    give_input_during(login, [this] { launcher->sign_in(); }, [this, &c] { c.input(*launcher); });

    // One login more than before: the Return key pressed during the request must not have started
    // a second.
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
  // The sign-in gets an ordinary reply, because only the create request is to be held open.
  service.reply("login", signed_in_reply());
  launcher->sign_in();
  ASSERT_FALSE(launcher->character_popup.isNull());
  CharacterWindow& popup = *launcher->character_popup;
  HeldReply create(service, "create-character",
                   {{"ok", true}, {"characters", nlohmann::json::parse(R"([{"id": 11, "name": "Aldric"},
                                                                          {"id": 12, "name": "Brannoc"}])")}});
  popup.name_entry->setText(QStringLiteral("Brannoc"));

  give_input_during(create, [&popup] { popup.do_create(); },
                    [&popup] {
                      // Three ways to ask for a deletion: a direct click, a queued click, and the
                      // Delete key on the list. A deletion starts with a question, so an empty
                      // list of boxes shows that none of them got through.
                      QTest::mouseClick(popup.delete_btn, Qt::LeftButton);
                      post_click(popup.delete_btn);
                      QTest::keyClick(popup.char_list, Qt::Key_Delete);
                    });

  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_EQ(requests("create-character"), 1);
  EXPECT_EQ(requests("delete-character"), 0);
  // The create itself must still finish: the list goes from Aldric alone to Aldric and Brannoc.
  EXPECT_EQ(popup.characters.size(), 2u);
}

}  // namespace
}  // namespace tallemor::testing
