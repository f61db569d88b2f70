// REPAIR FILES in both windows and `tallemor_launcher --repair`: a real
// installation damaged on disk, repaired from a loopback server, with the
// result told in a box or, from the command line, on standard output.

#include <gmock/gmock.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "character_window.h"
#include "launcher_fixture.h"
#include "reference_service.h"
#include "tree_listing.h"
#include "update_progress_window.h"
#include "update_publisher.h"

namespace tallemor::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

constexpr const char* EMAIL = "player@example.com";
constexpr const char* PASSWORD = "open sesame";

// Closed or hidden windows may still be among the top-level widgets, so the name alone is not
// enough and visibility is checked too. Null means no progress window is showing, which is itself
// a result the tests check.
QWidget* progress_window() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "update_progress_window" && widget->isVisible()) return widget;
  }
  return nullptr;
}

// An installation of a published build: the client and two data files.
class RepairFilesTest : public LauncherFixture {
 protected:
  // Builds an undamaged installation whose three files match the published archive and whose
  // recorded version, 1.0, is the published one. A test then damages what it needs before calling
  // start(), so the damage is the sole difference from the archive.
  RepairFilesTest()
      : world(patterned_bytes(2 * 1024 * 1024, 7)),
        publisher("1.0", zip_bytes({{"qorvex.exe", "stand-in client"}, {"data/world.bin", world}, {"readme.txt", "read me"}},
                                   scratch / "build.zip")),
        service(1000) {
    service.directory().add_account(7, EMAIL, PASSWORD,
                                    nlohmann::json::parse(R"([{"id": 1, "name": "Aldric", "level": 12,
                                                               "class_flags": 8192, "gender": "Male"}])"));
    service.start();
    // The service is started above before its URL is put in the file. Both the account settings
    // and the publisher's settings go into this one file.
    write_file(base / "launcher.properties",
               "accountApiUrl=" + service.login_url() + "\n" + publisher.properties());
    write_file(base / "qorvex.exe", "stand-in client");
    write_file(base / "data" / "world.bin", world);
    write_file(base / "readme.txt", "read me");
    write_file(base / ".launcher_remote_version.txt", "1.0");
  }

  // Members are initialised in this order: the archive given to publisher is built from world and
  // a path in scratch, so both must stay declared before it.
  TempDir scratch;
  std::string world;
  UpdatePublisher publisher;
  reference::ReferenceAccountService service;
};

TEST_F(RepairFilesTest, TheMainWindowsButtonRepairsAndTellsHowMany) {
  // One file is missing and one has other content, while qorvex.exe is left alone, hence 2 of 3 in
  // the result.
  fs::remove(base / "readme.txt");
  write_file(base / "data" / "world.bin", "damaged");
  start();
  ASSERT_TRUE(launcher->is_ready());
  ASSERT_NE(launcher->repair_btn, nullptr);
  EXPECT_EQ(launcher->repair_btn->text(), "REPAIR FILES");

  launcher->repair_btn->click();

  // There is no wait after the click, so the checks rely on click() returning once the repair is
  // over and its box has been answered.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "info");
  EXPECT_EQ(boxes.boxes[0].title, "Repair Files");
  EXPECT_EQ(boxes.boxes[0].text, "Repaired 2 of 3 game files.");
  EXPECT_EQ(boxes.boxes[0].owner, launcher.get());
  EXPECT_EQ(read_file(base / "readme.txt"), "read me");
  EXPECT_EQ(read_file(base / "data" / "world.bin"), world);
  EXPECT_EQ(progress_window(), nullptr);
}

TEST_F(RepairFilesTest, TheCharacterWindowsButtonTellsAnIntactInstallation) {
  start();
  launcher->account_email_var.set(EMAIL);
  launcher->pw_var.set(PASSWORD);
  launcher->sign_in();
  ASSERT_NE(launcher->character_popup, nullptr);
  CharacterWindow& popup = *launcher->character_popup;
  ASSERT_NE(popup.repair_btn, nullptr);
  EXPECT_EQ(popup.repair_btn->text(), "REPAIR FILES");

  popup.repair_btn->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "info");
  EXPECT_EQ(boxes.boxes[0].text, "All 3 game files are intact.");
  // The box must belong to the window whose button was pressed, here the character window and not
  // the launcher behind it.
  EXPECT_EQ(boxes.boxes[0].owner, &popup);
}

TEST_F(RepairFilesTest, ARepairThatCannotReachTheArchiveIsAWarning) {
  // This replaces the whole file, dropping the publisher's settings, so the repair has no archive
  // address to use.
  write_file(base / "launcher.properties", "gameArchiveUrl=\n");
  start();
  launcher->repair_btn->click();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "warning");
  EXPECT_EQ(boxes.boxes[0].title, "Repair Files");
  EXPECT_EQ(boxes.boxes[0].text, "No game archive is configured.");
}

// Skip while the archive is half downloaded: no box, no temporary copy left,
// and each file as it was.
TEST_F(RepairFilesTest, SkipStopsTheRepairLeavingEveryFileWhole) {
  write_file(base / "data" / "world.bin", "damaged");
  // The publisher must be holding before the repair begins, or the download could finish before
  // the timer sees it part way.
  publisher.hold_half_way();
  start();
  QTimer skipper;
  bool skipped = false;
  // The click below does not return until the repair ends, so Skip has to be pressed from a timer
  // that fires while the click is still running.
  QObject::connect(&skipper, &QTimer::timeout, [&] {
    QWidget* window = progress_window();
    // Ticks before the window appears do nothing, and so do ticks after Skip was pressed, which
    // keeps it to one press.
    if (window == nullptr || skipped) return;
    auto* bar = window->findChild<QProgressBar*>("progress_bar");
    // A maximum of 0 is Qt's busy bar with no known total, and a value of 0 means no progress yet.
    // Past both, the archive is partly in.
    if (bar->maximum() == 0 || bar->value() == 0) return;
    skipped = true;
    // A repair's window, not an update's.
    EXPECT_EQ(window->windowTitle(), "Repairing Game Files");
    EXPECT_EQ(static_cast<UpdateProgressWindow*>(window)->skip_button->text(), "Skip Repair");
    static_cast<UpdateProgressWindow*>(window)->skip_button->click();
    // Released after the press: the other way round, the rest of the archive could arrive before
    // Skip took effect.
    publisher.release();
  });
  skipper.start(5);

  launcher->repair_btn->click();
  skipper.stop();

  // Shows that the timer really reached the press, without which the checks below would say
  // nothing about Skip.
  EXPECT_TRUE(skipped);
  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_EQ(read_file(base / "data" / "world.bin"), "damaged");
  EXPECT_FALSE(has_leftover_temporary(base));
}

}  // namespace
}  // namespace tallemor::testing
