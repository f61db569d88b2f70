// The windows against the reference account service and its demo account:
// the whole sign-in, create and delete round as a player goes through it.

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "character_window.h"
#include "launcher_fixture.h"
#include "reference_service.h"
#include "seed_file.h"

namespace tallemor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Few hashing rounds keep the sign-ins quick.
constexpr int TEST_ITERATIONS = 1000;

class ReferenceServiceFlowTest : public LauncherFixture {
 protected:
  void SetUp() override {
    reference::load_seed_file(TALLEMOR_DEMO_SEED, service.directory());
    service.start();
    install_client();
    write_file(base / "launcher.properties", "accountApiUrl=" + service.login_url() + "\n");
    start();
    ASSERT_TRUE(launcher->is_ready());
  }

  std::vector<std::string> list_lines(const CharacterWindow& window) const {
    std::vector<std::string> lines;
    for (int i = 0; i < window.char_list->count(); ++i) {
      lines.push_back(window.char_list->item(i)->text().toStdString());
    }
    return lines;
  }

  reference::ReferenceAccountService service{TEST_ITERATIONS};
};

TEST_F(ReferenceServiceFlowTest, DemoAccountSignsInCreatesAndDeletes) {
  launcher->account_email_var.set("demo@example.net");
  launcher->pw_var.set("wrong-password");
  launcher->sign_in();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The service refuses with HTTP 401 and its own message.
  EXPECT_EQ(boxes.boxes[0].title, "Login Error");
  EXPECT_EQ(boxes.boxes[0].text, "Invalid email or password.");
  boxes.boxes.clear();

  launcher->pw_var.set("tallemor-demo");
  launcher->sign_in();
  ASSERT_THAT(boxes.boxes, IsEmpty());
  ASSERT_FALSE(launcher->character_popup.isNull());
  CharacterWindow& window = *launcher->character_popup;
  EXPECT_THAT(list_lines(window), ElementsAre("Aldric  |  Lv 42  |  Arch Warrior  |  Male",
                                              "Brisa  |  Lv 17  |  Mage  |  Female [Online]",
                                              "Corvin  |  Lv 63  |  Seyan  |  Male",
                                              "Dagny  |  Lv 88  |  Arch Monk  |  Female",
                                              "Fenna  |  Lv 30  |  Jin  |  Female",
                                              "Eskil  |  Lv 5  |  Hunter  |  Male",
                                              "Grimwald  |  Lv 1  |  Adventurer  |  Unknown"));

  window.name_entry->setText("Nova");
  window.class_combo->setCurrentText("Mage");
  window.gender_combo->setCurrentText("Female");
  window.do_create();
  ASSERT_THAT(boxes.boxes, IsEmpty());
  ASSERT_EQ(window.char_list->count(), 8);
  EXPECT_EQ(list_lines(window).back(), "Nova  |  Lv 1  |  Mage  |  Female");
  EXPECT_EQ(window.char_list->currentRow(), 0);

  // The service refuses a second character of that name with its own message.
  window.name_entry->setText("Nova");
  window.do_create();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Create Failed");
  EXPECT_EQ(boxes.boxes[0].text, "The name Nova is already taken.");
  boxes.boxes.clear();

  window.char_list->setCurrentRow(7);
  boxes.answers = {true, true};
  window.do_delete();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "Are you sure you want to delete Nova?");
  // The plain-name row is dropped after a delete.
  EXPECT_EQ(window.char_list->count(), 6);
  EXPECT_EQ(service.directory().characters_of("demo@example.net").size(), 7u);
}

}  // namespace
}  // namespace tallemor::testing
