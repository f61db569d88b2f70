/*
 * Drives the character window against a scripted account service: each test signs in with chosen
 * rows, acts on the popup, then compares the list, the message boxes and the requests that were
 * sent. A reply has to be set before the action that fetches it. The question boxes take their
 * answers from boxes.answers, which is likewise filled beforehand. The popup belongs to the
 * launcher and exists only after a sign-in, so the helpers that read the list depend on
 * sign_in_with having run.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "character_lines.h"
#include "character_window.h"
#include "launcher_fixture.h"

namespace tallemor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The three shapes a row can take: an object with a numeric id and class_flags, an object with its
// id as text and its name in parentheses, and a bare name. The last has no id, which matters when
// it is to be deleted.
nlohmann::json account_rows() {
  return nlohmann::json::parse(R"json([
    {"id": 11, "name": "Aldric", "level": 42, "class_flags": 40960, "gender": "Male", "online": true},
    {"id": "12", "name": "(Mirelle)", "level": 7, "class": "Mage", "gender": "Female"},
    "Thorn"
  ])json");
}

class CharacterWindowTest : public LauncherFixture {
 protected:
  void SetUp() override {
    install_client();
    point_at(service);
    start();
    ASSERT_TRUE(launcher->is_ready());
  }

  // Prepares the login reply, fills in the main window and signs in, then keeps the popup for the
  // other helpers. Calling it again replaces that pointer. The checks are EXPECT and not ASSERT
  // because a gtest ASSERT can't be used in a function that returns a value.
  CharacterWindow& sign_in_with(const nlohmann::json& rows) {
    service.reply("login", {{"ok", true}, {"account_id", 5}, {"characters", rows}});
    launcher->account_email_var.set("player@example.com");
    launcher->pw_var.set("secret");
    launcher->sign_in();
    EXPECT_THAT(boxes.boxes, IsEmpty());
    popup = launcher->character_popup;
    EXPECT_NE(popup, nullptr);
    return *popup;
  }

  std::vector<std::string> list_lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < popup->char_list->count(); ++i) {
      lines.push_back(popup->char_list->item(i)->text().toStdString());
    }
    return lines;
  }

  std::string details() const { return popup->details_label->text().toStdString(); }

  // Picks out one operation, so the login that precedes every test doesn't disturb the counts. An
  // empty result means that nothing of the kind was sent.
  std::vector<ScriptedAccountService::Received> requests(const std::string& operation) const {
    std::vector<ScriptedAccountService::Received> found;
    for (auto& request : service.received()) {
      if (request.operation == operation) {
        found.push_back(request);
      }
    }
    return found;
  }

  ScriptedAccountService service;
  CharacterWindow* popup = nullptr;
};

TEST_F(CharacterWindowTest, ListsEveryCharacterAndDetailsTheSelectedOne) {
  CharacterWindow& window = sign_in_with(account_rows());

  EXPECT_EQ(window.windowTitle(), "Select Character");
  EXPECT_EQ(window.email_label->text(), "player@example.com");
  // Equal minimum and maximum sizes mean that the window can't be resized.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  // Shows what the window fills in: the first class name comes from class_flags, the parentheses
  // around Mirelle are dropped, and the bare name gets level 1, Adventurer and Unknown.
  EXPECT_THAT(list_lines(), ElementsAre("Aldric  |  Lv 42  |  Arch Warrior  |  Male [Online]",
                                        "Mirelle  |  Lv 7  |  Mage  |  Female",
                                        "Thorn  |  Lv 1  |  Adventurer  |  Unknown"));
  EXPECT_EQ(window.char_list->currentRow(), 0);
  EXPECT_EQ(details(), "Selected: Aldric | Level 42 | Arch Warrior | Male");

  window.char_list->setCurrentRow(2);
  EXPECT_EQ(details(), "Selected: Thorn | Level 1 | Adventurer | Unknown");
  ASSERT_TRUE(window.get_selected().has_value());
  EXPECT_EQ(window.get_selected()->name, "Thorn");

  // In Qt this leaves the current row where it was, so get_selected must go by the selection and
  // not by the current row. The details line then reads as it does for an empty account, though
  // three rows are listed.
  window.char_list->clearSelection();
  EXPECT_FALSE(window.get_selected().has_value());
  EXPECT_EQ(details(), "No characters on this account yet.");
}

TEST_F(CharacterWindowTest, NamesThatLookLikeMarkupShowAsTyped) {
  CharacterWindow& window = sign_in_with(nlohmann::json::parse(R"json([{"id": 1, "name": "<b>Bold</b>", "class": "<i>Mage</i>"}])json"));

  // A label left to detect the format itself would take these tags for rich text and hide them.
  EXPECT_EQ(details(), "Selected: <b>Bold</b> | Level 1 | <i>Mage</i> | Unknown");
  EXPECT_EQ(window.details_label->textFormat(), Qt::PlainText);
  EXPECT_EQ(window.email_label->textFormat(), Qt::PlainText);
}

TEST_F(CharacterWindowTest, AnEmptyAccountShowsAnEmptyListAndDeleteAsksForACharacter) {
  CharacterWindow& window = sign_in_with(nlohmann::json::array());

  EXPECT_EQ(window.char_list->count(), 0);
  EXPECT_EQ(details(), "No characters on this account yet.");

  window.do_delete();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "warning");
  EXPECT_EQ(boxes.boxes[0].title, "Missing character");
  EXPECT_EQ(boxes.boxes[0].text, "Choose a character to delete.");
  EXPECT_EQ(boxes.boxes[0].owner, &window);

  window.do_play();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].title, "Missing character");
  EXPECT_EQ(boxes.boxes[1].text, "Choose a character to play.");
  EXPECT_TRUE(window.isVisible());
  // The one request is the login; neither button sent anything without a character.
  EXPECT_THAT(service.received().size(), 1u);
}

TEST_F(CharacterWindowTest, CreateSendsTheChoicesAndShowsTheNewListFromTheTop) {
  CharacterWindow& window = sign_in_with(account_rows());
  // Starts from the second row, so that row 0 afterwards shows a reset to the top and not an
  // untouched selection.
  window.char_list->setCurrentRow(1);
  service.reply("create-character",
                {{"ok", true},
                 {"characters", nlohmann::json::parse(R"json([{"id": 11, "name": "Aldric", "level": 42, "class": "Warrior"},
                                                          "Nova"])json")}});
  // Spaces and parentheses are both stripped, leaving "Nova", the same treatment "(Mirelle)" gets
  // in the list.
  window.name_entry->setText("  (Nova) ");
  window.class_combo->setCurrentText("Mage");
  window.gender_combo->setCurrentText("Female");

  window.do_create();

  EXPECT_THAT(boxes.boxes, IsEmpty());
  const auto sent = requests("create-character");
  ASSERT_EQ(sent.size(), 1u);
  // The body is compared as a whole, so an additional field fails the test just as a missing one
  // does.
  EXPECT_EQ(sent[0].body, (nlohmann::json{{"email", "player@example.com"},
                                          {"password", "secret"},
                                          {"name", "Nova"},
                                          {"class", "Mage"},
                                          {"gender", "Female"}}));
  // Text rows count after a create.
  EXPECT_THAT(list_lines(), ElementsAre("Aldric  |  Lv 42  |  Warrior  |  Unknown", "Nova  |  Lv 1  |  Adventurer  |  Unknown"));
  EXPECT_EQ(window.char_list->currentRow(), 0);
  EXPECT_EQ(details(), "Selected: Aldric | Level 42 | Warrior | Unknown");
  EXPECT_EQ(window.name_entry->text(), "");
}

TEST_F(CharacterWindowTest, CreateProblemsShowTheirBoxAndKeepTheList) {
  CharacterWindow& window = sign_in_with(account_rows());
  const auto lines_before = list_lines();

  // Nothing is left of this once the parentheses and spaces are removed, so it counts as no name
  // and no request goes out.
  window.name_entry->setText(" ( ) ");
  window.do_create();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "warning");
  EXPECT_EQ(boxes.boxes[0].title, "Missing name");
  EXPECT_EQ(boxes.boxes[0].text, "Enter a character name.");
  EXPECT_THAT(requests("create-character"), IsEmpty());

  struct Case {
    nlohmann::json reply;
    int status;
    std::string text;
  };
  // The first reply has an empty message, so the text is taken from "error". The second has
  // neither, which leaves the built-in text. The third is an HTTP failure, whose message arrives
  // by way of an exception.
  const Case cases[] = {
      {{{"ok", false}, {"message", ""}, {"error", "That name is taken."}}, 200, "That name is taken."},
      {{{"ok", false}}, 200, "Create failed."},
      {{{"ok", false}, {"message", "Too many characters."}}, 409, "Too many characters."},
  };
  // Set once for all cases: a failed create must keep the typed name, or the second round would
  // end in "Missing name".
  window.name_entry->setText("Nova");
  for (const auto& c : cases) {
    boxes.boxes.clear();
    service.reply("create-character", c.reply, c.status);
    window.do_create();
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes.boxes[0].kind, "error");
    EXPECT_EQ(boxes.boxes[0].title, "Create Failed");
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(boxes.boxes[0].owner, &window);
  }
  EXPECT_EQ(list_lines(), lines_before);
  EXPECT_EQ(window.name_entry->text(), "Nova");
  // Only the failure that came through as an exception is logged.
  EXPECT_THAT(error_log(), HasSubstr("Too many characters."));
  EXPECT_EQ(error_log().find("That name is taken."), std::string::npos);
}

TEST_F(CharacterWindowTest, DeleteAsksTwiceAndSendsNothingUnlessBothAreYes) {
  CharacterWindow& window = sign_in_with(account_rows());
  // A successful reply is prepared although none should be fetched: a request sent too early would
  // then empty the list and be noticed.
  service.reply("delete-character", {{"ok", true}, {"characters", nlohmann::json::array()}});

  boxes.answers = {false};
  window.do_delete();
  // A No to the first question ends it; the second question is not asked.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "question");
  EXPECT_EQ(boxes.boxes[0].title, "Delete Character");
  EXPECT_EQ(boxes.boxes[0].text, "Are you sure you want to delete Aldric?");
  EXPECT_EQ(boxes.boxes[0].owner, &window);

  boxes.boxes.clear();
  boxes.answers = {true, false};
  window.do_delete();
  // Two answers are used in order: Yes to the first question, No to the final one.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].kind, "question");
  EXPECT_EQ(boxes.boxes[1].title, "Delete Character");
  EXPECT_EQ(boxes.boxes[1].text, "Aldric will be deleted permanently.\nThis cannot be undone.\n\nContinue?");

  EXPECT_THAT(requests("delete-character"), IsEmpty());
  EXPECT_EQ(list_lines().size(), 3u);
}

TEST_F(CharacterWindowTest, DeleteSendsTheIdAsAnIntegerAndKeepsOnlyObjectRows) {
  CharacterWindow& window = sign_in_with(account_rows());
  window.char_list->setCurrentRow(1);  // Mirelle, whose id came as the text "12"
  // Of these four rows only Aldric is kept. The bare name, the number and the object with a blank
  // name are dropped, whereas after a create a bare name does get a row.
  service.reply("delete-character",
                {{"ok", true},
                 {"characters", nlohmann::json::parse(R"json([{"id": 11, "name": "Aldric", "level": 42, "class": "Warrior"},
                                                          "Thorn", 5, {"name": "  "}])json")}});
  boxes.answers = {true, true};

  window.do_delete();

  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "Are you sure you want to delete Mirelle?");
  const auto sent = requests("delete-character");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, (nlohmann::json{{"email", "player@example.com"}, {"password", "secret"}, {"character_id", 12}}));
  // Checked separately because the JSON library treats 12 and 12.0 as equal, so the comparison
  // above would let a floating-point id through.
  EXPECT_TRUE(sent[0].body["character_id"].is_number_integer());
  EXPECT_THAT(list_lines(), ElementsAre("Aldric  |  Lv 42  |  Warrior  |  Unknown"));
  EXPECT_EQ(details(), "Selected: Aldric | Level 42 | Warrior | Unknown");
}

TEST_F(CharacterWindowTest, ACharacterWithoutIdFailsBeforeAnyRequest) {
  CharacterWindow& window = sign_in_with(account_rows());
  window.char_list->setCurrentRow(2);  // Thorn, a plain-name row
  boxes.answers = {true, true};

  window.do_delete();

  // The two questions come first and the missing id is noticed only after both are answered Yes,
  // so the error is the third box.
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[2].kind, "error");
  EXPECT_EQ(boxes.boxes[2].title, "Delete Failed");
  EXPECT_EQ(boxes.boxes[2].owner, &window);
  EXPECT_THAT(requests("delete-character"), IsEmpty());
  EXPECT_NE(error_log(), "");
  EXPECT_EQ(list_lines().size(), 3u);
}

TEST_F(CharacterWindowTest, RefusedDeleteShowsTheServiceTextOrTheFallback) {
  CharacterWindow& window = sign_in_with(account_rows());
  struct Case {
    nlohmann::json reply;
    std::string text;
  };
  // The second reply has 0 in place of false, which must count as a refusal too, and an empty
  // "error", which must not be shown as an empty box.
  const Case cases[] = {
      {{{"ok", false}, {"message", "Character is online."}}, "Character is online."},
      {{{"ok", 0}, {"error", ""}}, "Delete failed."},
  };
  for (const auto& c : cases) {
    boxes.boxes.clear();
    boxes.answers = {true, true};
    service.reply("delete-character", c.reply);
    window.do_delete();
    // Two questions and then the error; with the boxes cleared for each case, the error is at
    // index 2.
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[2].kind, "error");
    EXPECT_EQ(boxes.boxes[2].title, "Delete Failed");
    EXPECT_EQ(boxes.boxes[2].text, c.text);
  }
  EXPECT_EQ(list_lines().size(), 3u);
}

TEST_F(CharacterWindowTest, ClosingTheWindowBringsTheMainWindowBack) {
  // The player can leave by the window's own close action or by the window manager, and both must
  // end the same way. The second round also shows that signing in works again afterwards.
  for (bool through_window_manager : {false, true}) {
    CharacterWindow& window = sign_in_with(account_rows());
    ASSERT_FALSE(launcher->isVisible());
    // The window is destroyed below, after which the reference dangles. Its visibility is
    // therefore checked before the deferred deletion, and only this pointer is used later.
    QPointer<CharacterWindow> watched(&window);

    if (through_window_manager) {
      window.close();
    } else {
      window.close_popup();
    }

    EXPECT_TRUE(launcher->isVisible());
    EXPECT_FALSE(window.isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
  }
}

TEST(CharacterIdNumber, AcceptsWholeNumbersOnly) {
  // Text is trimmed and may carry a sign, and a floating-point number passes when it has no
  // fraction, so 7.0 gives 7.
  EXPECT_EQ(character_id_number(nlohmann::json(12)), 12);
  EXPECT_EQ(character_id_number(nlohmann::json(" 12 ")), 12);
  EXPECT_EQ(character_id_number(nlohmann::json("-3")), -3);
  EXPECT_EQ(character_id_number(nlohmann::json(7.0)), 7);
  // The refused values include null, an empty text, trailing letters, a fraction, a double sign,
  // and true, which must not be read as 1. An array is refused even when it holds a single whole
  // number.
  for (const auto& bad : {nlohmann::json(), nlohmann::json("abc"), nlohmann::json("12x"), nlohmann::json(""),
                          nlohmann::json(7.5), nlohmann::json(true), nlohmann::json::array({1}), nlohmann::json("+-1")}) {
    EXPECT_THROW(character_id_number(bad), Error) << bad.dump();
  }
}

}  // namespace
}  // namespace tallemor::testing
