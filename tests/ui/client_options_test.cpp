// The client options dialog: bound to the main window's values, laid out in
// table order, saved whichever way it is closed.

#include <gmock/gmock.h>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "character_window.h"
#include "launcher_fixture.h"
#include "options.h"
#include "settings.h"

namespace tallemor::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives the first visible top-level widget with that object name, or null. A dialog that was
// closed but not yet deleted is skipped by the visibility check, so the tests also use a null
// result to show that the dialog has gone.
QWidget* open_dialog(const char* object_name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == object_name && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

// Finds a check box by its exact text. findChildren searches the whole tree, so boxes nested
// inside group boxes and grid cells are found too; null when no text matches.
QCheckBox* check_box(QWidget* dialog, const QString& text) {
  for (auto* check : dialog->findChildren<QCheckBox*>()) {
    if (check->text() == text) {
      return check;
    }
  }
  return nullptr;
}

QPushButton* button(QWidget* dialog, const QString& text) {
  for (auto* candidate : dialog->findChildren<QPushButton*>()) {
    if (candidate->text() == text) {
      return candidate;
    }
  }
  return nullptr;
}

// The settings file is written before start(), so the launcher comes up with these values. They
// are the baseline for the sums in the tests below: mask 3 means "Dark UI" (1) and "Right-click
// Menu" (2) are on and the other flags are off.
class ClientOptionsTest : public LauncherFixture {
 protected:
  void SetUp() override {
    install_client();
    // Two recent accounts and no current one: the settings belong to the first.
    write_file(config,
               "[recent]\ncharacters = first@example.com;second@example.com\nemail = \n\n"
               "[options]\nmask = 3\nresolution = 1600x1000\nwindowed = True\ndownload_limit = 2.5\n");
    start();
    ASSERT_TRUE(launcher->is_ready());
  }

  // Opens the dialog and looks it up by object name. open_client_options() comes back while the
  // dialog is still open, which lets a test work on it afterwards. With a null parent the dialog
  // belongs to the launcher window.
  QWidget* open_options(QWidget* parent = nullptr) {
    launcher->open_client_options(parent);
    return open_dialog("client_options_dialog");
  }
};

TEST_F(ClientOptionsTest, ShowsTheMainWindowsValuesAndChangesThemAtOnce) {
  QWidget* dialog = open_options();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Client Options");
  EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(dialog->parentWidget(), launcher.get());
  // Equal minimum and maximum sizes mean the player can't resize the dialog.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());

  auto* resolution = dialog->findChild<QComboBox*>("resolution_combo");
  ASSERT_NE(resolution, nullptr);
  EXPECT_EQ(resolution->currentText(), "1600x1000");
  EXPECT_TRUE(check_box(dialog, "Windowed mode")->isChecked());
  EXPECT_TRUE(check_box(dialog, "Dark UI")->isChecked());
  EXPECT_TRUE(check_box(dialog, "Right-click Menu")->isChecked());
  EXPECT_FALSE(check_box(dialog, "Sound")->isChecked());

  // From mask 3, "Sound" adds 64 and "Dark UI" takes away 1, which leaves 66, the 2 + 64 expected
  // below. The checks run before the dialog closes, so the launcher's values must follow each
  // click and not wait for the save.
  check_box(dialog, "Sound")->click();
  check_box(dialog, "Dark UI")->click();
  check_box(dialog, "Windowed mode")->click();
  resolution->setCurrentIndex(2);
  EXPECT_EQ(launcher->compute_option_mask(), 2 + 64);
  EXPECT_FALSE(launcher->windowed_var.get());
  EXPECT_EQ(launcher->res_var.get(), "1600x1200");

  // And the other way: a value set elsewhere shows in the open dialog.
  launcher->option_vars.find("Disable Maps")->second->set(true);
  EXPECT_TRUE(check_box(dialog, "Disable Maps")->isChecked());
}

TEST_F(ClientOptionsTest, FlagsSitTwoToARowInTableOrder) {
  QWidget* dialog = open_options();
  ASSERT_NE(dialog, nullptr);
  QGroupBox* flags = nullptr;
  for (auto* group : dialog->findChildren<QGroupBox*>()) {
    if (group->title() == "Gameplay Flags (1-19)") flags = group;
  }
  ASSERT_NE(flags, nullptr);
  auto* grid = qobject_cast<QGridLayout*>(flags->layout());
  ASSERT_NE(grid, nullptr);
  // 19 flags at two to a row need 10 rows. Flag n sits at row n / 2, column n % 2: flag 3 at (1,
  // 1), and the last one, index 18, at (9, 0).
  EXPECT_EQ(grid->rowCount(), 10);
  for (std::size_t index = 0; index < OPTION_BITS.size(); ++index) {
    QLayoutItem* cell = grid->itemAtPosition(static_cast<int>(index / 2), static_cast<int>(index % 2));
    ASSERT_NE(cell, nullptr) << index;
    // The check box is a child of the cell's widget, not that widget itself, since findChildren
    // leaves out the object it is called on. Each cell must hold exactly one.
    auto checks = cell->widget()->findChildren<QCheckBox*>();
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0]->text().toStdString(), OPTION_BITS[index].label);
  }
  EXPECT_EQ(grid->itemAtPosition(9, 1), nullptr);  // "Disable Maps" alone on the last row
}

TEST_F(ClientOptionsTest, TheResolutionListTakesNoTypedText) {
  QWidget* dialog = open_options();
  auto* resolution = dialog->findChild<QComboBox*>("resolution_combo");
  EXPECT_FALSE(resolution->isEditable());
  QTest::keyClicks(resolution, "1024x768");
  // Keys typed on a closed list can still select an entry that starts with them, so the test
  // accepts a changed resolution as long as it is one from the table.
  EXPECT_NE(std::find(RESOLUTIONS.begin(), RESOLUTIONS.end(), launcher->res_var.get()), RESOLUTIONS.end());
}

// Close, the window manager's close and Escape all save, then close.
enum class CloseWay { Button, WindowManager, Escape };

// Runs the same test body once for each way of closing. The parameter is read in close_dialog(),
// so the test itself doesn't depend on which way is used.
class ClientOptionsCloseTest : public ClientOptionsTest, public ::testing::WithParamInterface<CloseWay> {
 protected:
  void close_dialog(QWidget* dialog) {
    switch (GetParam()) {
      case CloseWay::Button:
        button(dialog, "Close")->click();
        break;
      case CloseWay::WindowManager:
        // QWidget::close() delivers a close event, as a click on the window frame's close button
        // does.
        dialog->close();
        break;
      case CloseWay::Escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    }
  }
};

TEST_P(ClientOptionsCloseTest, SavesUnderTheFirstRecentEmailAndCloses) {
  QWidget* dialog = open_options();
  ASSERT_NE(dialog, nullptr);
  // Turns one flag on and the windowed mode off, so the saved record differs from the file written
  // in SetUp in both places: the mask goes from 3 to 3 + 131072, and windowed from True to false.
  // The resolution is left alone and must survive the save.
  check_box(dialog, "Low Light")->click();
  check_box(dialog, "Windowed mode")->click();

  close_dialog(dialog);

  EXPECT_EQ(open_dialog("client_options_dialog"), nullptr);
  EXPECT_THAT(boxes.boxes, IsEmpty());
  // Reads the file back into a fresh record, so the checks below cover what reached the disk and
  // not what the launcher holds in memory.
  const SettingsRecord saved = load_config(config, store);
  EXPECT_EQ(saved.recent_email, "first@example.com");
  EXPECT_THAT(saved.recent, ElementsAre("first@example.com", "second@example.com"));
  EXPECT_EQ(saved.option_mask, 1 + 2 + 131072);
  EXPECT_EQ(saved.resolution, "1600x1000");
  EXPECT_FALSE(saved.windowed);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ClientOptionsCloseTest,
                         ::testing::Values(CloseWay::Button, CloseWay::WindowManager, CloseWay::Escape),
                         [](const ::testing::TestParamInfo<CloseWay>& info) {
                           // The names become part of the test names, so they must be unique and
                           // made of letters, digits or underscores.
                           switch (info.param) {
                             case CloseWay::Button:
                               return "CloseButton";
                             case CloseWay::WindowManager:
                               return "WindowManager";
                             case CloseWay::Escape:
                               return "EscapeKey";
                           }
                           return "Unknown";
                         });

// The download limit shows as saved, takes only what the settings file can
// hold, and is saved with the rest; emptied, it means no limit.
TEST_F(ClientOptionsTest, TheDownloadLimitFieldIsSaved) {
  QWidget* dialog = open_options();
  auto* entry = dialog->findChild<QLineEdit*>("download_limit_entry");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(), "2.5");
  EXPECT_EQ(entry->accessibleName(), "Download limit (MB/s)");

  // Letters, signs and a fourth decimal are refused as they are typed.
  entry->clear();
  // Traced key by key: 4 is taken, x refused, the point and 2 taken, the minus refused, then two
  // of the three fives fill the second and third decimals. The last five would be a fourth
  // decimal, which leaves 4.255.
  QTest::keyClicks(entry, "4x.2-555");
  EXPECT_EQ(entry->text(), "4.255");
  button(dialog, "Close")->click();
  // The record holds the limit in thousandths of the shown unit, so 4.255 becomes 4255 and three
  // decimals fit without rounding.
  EXPECT_EQ(load_config(config, store).download_limit, 4255u);

  // The first dialog has been closed, so both the dialog and its field are looked up again before
  // use.
  dialog = open_options();
  entry = dialog->findChild<QLineEdit*>("download_limit_entry");
  entry->clear();
  button(dialog, "Close")->click();
  EXPECT_EQ(load_config(config, store).download_limit, 0u);
}

TEST_F(ClientOptionsTest, TheTypedEmailIsTheOneTheSettingsAreSavedFor) {
  // Spaces and parentheses around the typed address are stripped before it is saved. It also takes
  // precedence over the first recent address, which the other tests see saved.
  launcher->account_email_var.set(" (typed@example.com) ");
  QWidget* dialog = open_options();
  button(dialog, "Close")->click();
  EXPECT_EQ(load_config(config, store).recent_email, "typed@example.com");
}

TEST_F(ClientOptionsTest, AFailedSaveWarnsOnceAndTheDialogStillCloses) {
  QWidget* dialog = open_options();
  check_box(dialog, "Prefetch")->click();
  // The settings file can't replace a folder.
  fs::remove(config);
  // An empty folder at the settings path makes the save fail. It has to stay empty, because
  // fs::remove() further down deletes a folder only when nothing is in it.
  fs::create_directories(config);

  button(dialog, "Close")->click();

  EXPECT_EQ(open_dialog("client_options_dialog"), nullptr);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "warning");
  EXPECT_EQ(boxes.boxes[0].title, "Settings Not Saved");
  // Compares addresses only; the dialog has already been closed at this point.
  EXPECT_EQ(boxes.boxes[0].owner, dialog);
  // The reason comes with the warning.
  EXPECT_THAT(boxes.boxes[0].text, ::testing::HasSubstr("Could not write"));
  EXPECT_NE(error_log(), "");
  // The changed values stay in effect for the rest of the run.
  EXPECT_EQ(launcher->compute_option_mask(), 1 + 2 + 1024);

  // The window manager's close after another failure closes without a second warning.
  dialog = open_options();
  ASSERT_NE(dialog, nullptr);
  // The folder is still in the way, so this save fails as well, yet the number of boxes stays at
  // one.
  dialog->close();
  EXPECT_EQ(open_dialog("client_options_dialog"), nullptr);
  EXPECT_EQ(boxes.boxes.size(), 1u);

  // Once the settings can be written again, they are.
  fs::remove(config);
  open_options();
  button(open_dialog("client_options_dialog"), "Close")->click();
  // "Prefetch" was clicked only in the first dialog. Its 1024 reaches the file now because the
  // launcher kept the value through both failed saves.
  EXPECT_EQ(load_config(config, store).option_mask, 1 + 2 + 1024);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(ClientOptionsTest, OpenedFromTheCharacterWindowItStaysAboveIt) {
  launcher->open_character_popup("player@example.com", "secret", {});
  QWidget* popup = launcher->character_popup.data();
  ASSERT_NE(popup, nullptr);
  button(popup, "CLIENT OPTIONS")->click();
  QWidget* dialog = open_dialog("client_options_dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parentWidget(), popup);
  EXPECT_TRUE(dialog->isModal());
  button(dialog, "Close")->click();
  EXPECT_EQ(load_config(config, store).recent_email, "first@example.com");
}

}  // namespace
}  // namespace tallemor::testing
