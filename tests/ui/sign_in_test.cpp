/*
 * Drives the launcher's sign-in against a scripted service and checks the boxes shown, the request
 * sent, the account details remembered and the switch to the character window. A test scripts the
 * "login" reply, fills the fields with type(), calls sign_in() and checks at once, since the call
 * returns when the attempt is over. Where the state during a box matters, watch_busy_state() has
 * to be called before sign_in(). Failed attempts end with expect_idle(), which checks that the
 * launcher is ready for another try.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <QPushButton>
#include <QTimer>

#include "character_window.h"
#include "launcher_fixture.h"

namespace tallemor::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

nlohmann::json demo_rows() {
  return nlohmann::json::parse(R"json([
    {"id": 11, "name": "Aldric", "level": 42, "class": "Warrior", "gender": "Male"},
    {"id": 12, "name": "Mirelle", "level": 7, "class": "Mage", "gender": "Female"}
  ])json");
}

class SignInTest : public LauncherFixture {
 protected:
  // The client and the service address are put in place before start(), so the launcher is ready
  // when a test begins.
  void SetUp() override {
    install_client();
    point_at(service);
    start();
    ASSERT_TRUE(launcher->is_ready());
  }

  void type(const std::string& email, const std::string& password) {
    launcher->account_email_var.set(email);
    launcher->pw_var.set(password);
  }

  // What the SIGN IN button shows while each box is open.
  void watch_busy_state() {
    // The state has to be sampled while a box is open, because it is reset by the time sign_in()
    // returns. The three lists grow together, one entry per box.
    boxes.while_open = [this](const RecordedBox&) {
      captions_while_open.push_back(launcher->sign_in_btn->text().toStdString());
      enabled_while_open.push_back(launcher->sign_in_btn->isEnabled());
      busy_cursor_while_open.push_back(launcher->cursor().shape() == Qt::WaitCursor);
    };
  }

  // Holds after a failed attempt, not a successful one: it expects the launcher to be visible and
  // no character window to exist.
  void expect_idle() {
    EXPECT_EQ(launcher->sign_in_btn->text(), "SIGN IN");
    EXPECT_TRUE(launcher->sign_in_btn->isEnabled());
    EXPECT_NE(launcher->cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(launcher->isVisible());
    EXPECT_TRUE(launcher->character_popup.isNull());
  }

  ScriptedAccountService service;
  std::vector<std::string> captions_while_open;
  std::vector<bool> enabled_while_open;
  std::vector<bool> busy_cursor_while_open;
};

TEST_F(SignInTest, MissingFieldsAreRefusedBeforeAnyRequest) {
  struct Case {
    std::string email, password, title, text;
  };
  // An email of three spaces counts as missing, so it is trimmed before the check.
  const Case cases[] = {
      {"   ", "secret", "Missing email", "Please enter your account email."},
      {"player@example.com", "", "Missing password", "Please enter your account password."},
  };
  for (const auto& c : cases) {
    boxes.boxes.clear();
    type(c.email, c.password);
    launcher->sign_in();
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.title;
    EXPECT_EQ(boxes.boxes[0].kind, "warning");
    EXPECT_EQ(boxes.boxes[0].title, c.title);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(boxes.boxes[0].owner, launcher.get());
  }
  // Checked after both cases, so neither of them may have reached the service.
  EXPECT_THAT(service.received(), IsEmpty());
  expect_idle();
}

TEST_F(SignInTest, UnreachableServiceShowsConnectionErrorWhileStillBusy) {
  // The address is changed after start(), so this test also depends on sign-in reading the
  // properties file again. Nothing listens on the chosen port, which makes the connection fail.
  write_file(base / "launcher.properties",
             "accountApiUrl=http://127.0.0.1:" + std::to_string(unused_local_port()) + "/api/launcher/login\n");
  watch_busy_state();
  type("player@example.com", "secret");

  launcher->sign_in();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "error");
  EXPECT_EQ(boxes.boxes[0].title, "Connection Error");
  EXPECT_THAT(boxes.boxes[0].text, StartsWith("Could not reach account login service.\n\n"));
  // The detail after the fixed opening differs between systems, so the test asks only that there
  // is some.
  EXPECT_GT(boxes.boxes[0].text.size(), std::string("Could not reach account login service.\n\n").size());
  // One entry, still the busy caption: the box opened before the button was restored.
  EXPECT_EQ(captions_while_open, std::vector<std::string>{"Signing In..."});
  EXPECT_EQ(enabled_while_open, std::vector<bool>{false});
  EXPECT_EQ(busy_cursor_while_open, std::vector<bool>{true});
  EXPECT_THAT(error_log(), HasSubstr("ConnectionFailure"));
  expect_idle();
}

TEST_F(SignInTest, RefusalWithAMessageShowsLoginErrorWithThatMessage) {
  // The 401 status matters here. A refusal sent with status 200 takes the other path, tested in
  // the next test, where the service's message is not shown.
  service.reply("login", {{"ok", false}, {"message", "Wrong password for this account."}}, 401);
  watch_busy_state();
  type("player@example.com", "wrong");

  launcher->sign_in();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "error");
  EXPECT_EQ(boxes.boxes[0].title, "Login Error");
  EXPECT_EQ(boxes.boxes[0].text, "Wrong password for this account.");
  EXPECT_EQ(captions_while_open, std::vector<std::string>{"Signing In..."});
  EXPECT_THAT(error_log(), HasSubstr("Wrong password for this account."));
  expect_idle();
}

TEST_F(SignInTest, ReplyWithoutAccountIdIsALoginFailure) {
  // Three ways to lack a usable account: no id, an id of 0, and an id alongside "ok": false. All
  // are sent with status 200, and the third shows that its message gives way to the fixed text.
  const nlohmann::json replies[] = {
      {{"ok", true}, {"characters", demo_rows()}},
      {{"ok", true}, {"account_id", 0}},
      {{"ok", false}, {"account_id", 5}, {"message", "not shown"}},
  };
  watch_busy_state();
  for (const auto& reply : replies) {
    boxes.boxes.clear();
    // Emptied on each turn, so the comparison below sees the caption from this reply's box alone.
    captions_while_open.clear();
    service.reply("login", reply);
    type("player@example.com", "secret");

    launcher->sign_in();

    ASSERT_EQ(boxes.boxes.size(), 1u) << reply.dump();
    EXPECT_EQ(boxes.boxes[0].kind, "error");
    EXPECT_EQ(boxes.boxes[0].title, "Login Failed");
    EXPECT_EQ(boxes.boxes[0].text, "Invalid email or password.");
    // The busy state ends before this box.
    EXPECT_EQ(captions_while_open, std::vector<std::string>{"SIGN IN"});
    expect_idle();
  }
  // Unlike the 401 refusal, these replies leave nothing in the error log.
  EXPECT_EQ(error_log(), "");
  EXPECT_THAT(launcher->recent_chars, IsEmpty());
}

TEST_F(SignInTest, SuccessRemembersTheAccountAndSwapsTheWindows) {
  service.reply("login", {{"ok", true}, {"account_id", 77}, {"characters", demo_rows()}});
  // Another account's saved password, there to show that signing in changes just the entry for the
  // account in use.
  launcher->saved_passwords["other@example.com"] = "kept";
  // The spaces around the email must be gone everywhere it is used: in the request, as the key of
  // the saved password, in the recent list and in the character window.
  type("  player@example.com ", "secret");
  launcher->remember_pw_var.set(true);

  launcher->sign_in();

  EXPECT_THAT(boxes.boxes, IsEmpty());
  const auto received = service.received();
  ASSERT_EQ(received.size(), 1u);
  // Compares the whole body, so an extra field in the request would fail the test too.
  EXPECT_EQ(received[0].body, (nlohmann::json{{"email", "player@example.com"}, {"password", "secret"}}));
  EXPECT_EQ(launcher->saved_passwords,
            (std::map<std::string, std::string>{{"other@example.com", "kept"}, {"player@example.com", "secret"}}));
  EXPECT_EQ(launcher->recent_chars, std::vector<std::string>{"player@example.com"});
  // Nothing is written to disk by a sign-in.
  EXPECT_FALSE(std::filesystem::exists(config));
  EXPECT_THAT(store.entries, IsEmpty());

  EXPECT_FALSE(launcher->isVisible());
  ASSERT_FALSE(launcher->character_popup.isNull());
  CharacterWindow& popup = *launcher->character_popup;
  EXPECT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.email, "player@example.com");
  EXPECT_EQ(popup.password, "secret");
  ASSERT_EQ(popup.characters.size(), 2u);
  EXPECT_EQ(popup.characters[1].name, "Mirelle");
  // The button is restored even though its window is now hidden, so it is right when the launcher
  // is shown again.
  EXPECT_EQ(launcher->sign_in_btn->text(), "SIGN IN");
}

TEST_F(SignInTest, SuccessWithoutSavePasswordForgetsAnEarlierSavedOne) {
  // The id is text here, not a number, and the character list is empty. Neither may stop the
  // sign-in from succeeding.
  service.reply("login", {{"ok", true}, {"account_id", "a-1"}, {"characters", nlohmann::json::array()}});
  launcher->saved_passwords["player@example.com"] = "old";
  type("player@example.com", "secret");
  // With the option off, a successful sign-in removes the stored password instead of leaving the
  // old one behind.
  launcher->remember_pw_var.set(false);

  launcher->sign_in();

  EXPECT_THAT(launcher->saved_passwords, IsEmpty());
  ASSERT_FALSE(launcher->character_popup.isNull());
  EXPECT_THAT(launcher->character_popup->characters, IsEmpty());
}

TEST_F(SignInTest, WindowsKeepRepaintingDuringASlowSignIn) {
  // Atomic because the service's handler sets it while the timer on the user-interface thread
  // reads it.
  std::atomic<bool> answered{false};
  service.on("login", [&answered](const nlohmann::json&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Set after the delay but before the reply is filled in, so a tick that sees false surely came
    // before the answer.
    answered = true;
    response.set_content(R"({"ok": false})", "application/json");
  });
  type("player@example.com", "secret");

  // A timer on the user-interface thread asks for repaints; count both.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        ++paints;
      }
      // Returning false lets the event go on to the button, so counting does not stop it from
      // painting.
      return false;
    }
  } counter;
  launcher->sign_in_btn->installEventFilter(&counter);
  int ticks_before_answer = 0;
  int paints_before_answer = 0;
  QTimer timer;
  // These ticks arrive only if sign_in() keeps the event loop running while it waits. A blocking
  // wait would leave both counts at 0.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!answered) {
      ++ticks_before_answer;
      paints_before_answer = counter.paints;
    }
    // update() merely schedules a paint, which happens later in the event loop, so its effect
    // shows up in the count at a following tick.
    launcher->sign_in_btn->update();
  });
  timer.start(10);

  launcher->sign_in();
  timer.stop();

  EXPECT_TRUE(answered);
  // A 10 ms timer has room for about 60 ticks in the 600 ms delay. Asking for more than 2 leaves a
  // wide margin for a slow machine.
  EXPECT_GT(ticks_before_answer, 2);
  EXPECT_GT(paints_before_answer, 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Login Failed");
}

}  // namespace
}  // namespace tallemor::testing
