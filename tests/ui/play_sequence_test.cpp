// PLAY from the character window: the update with its progress window, the
// settings save and the start of the (stand-in) client.

#include <gmock/gmock.h>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "character_window.h"
#include "defaults.h"
#include "launcher_fixture.h"
#include "options.h"
#include "quick_lock_pauses.h"
#include "reference_service.h"
#include "replace_file.h"
#include "scoped_env.h"
#include "settings.h"
#include "update_check.h"
#include "update_publisher.h"

namespace tallemor::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* EMAIL = "player@example.com";
constexpr const char* PASSWORD = "open sesame";

// Expects one JSON value per line. A line cut short makes parse() throw, so callers read the file
// only once it ends in a newline. An empty file gives no records.
std::vector<nlohmann::json> records_in(const fs::path& file) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(read_file(file));
  for (std::string line; std::getline(lines, line);) {
    records.push_back(nlohmann::json::parse(line));
  }
  return records;
}

// The progress window while it is open.
QWidget* progress_window() {
  // Looks the window up afresh on each call, so no pointer is kept to a window that may be gone. A
  // closed window can stay in the toolkit's list until it is deleted, hence the visibility test.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "update_progress_window" && widget->isVisible()) {
      return widget;
    }
  }
  return nullptr;
}

#ifndef _WIN32
// The smallest file that reads as a Windows program: "MZ", and at 0x3C the
// offset of the "PE\0\0" signature.
void write_windows_program(const fs::path& file) {
  // 0x44 is 68 bytes: 0x40 for everything before the signature and 4 for the signature itself. The
  // zero fill also supplies the bytes not set below.
  std::string bytes(0x44, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The offset is a little-endian 32-bit number. Its low byte is 0x40 and the next three are
  // already zero, so it reads as 0x00000040, just where the signature goes.
  bytes[0x3C] = 0x40;
  // The length is given because a string built from the literal alone would end at its first zero
  // byte and leave the signature two bytes long.
  bytes.replace(0x40, 4, std::string("PE\0\0", 4));
  write_file(file, bytes);
}
#endif

class PlaySequenceTest : public LauncherFixture {
 protected:
  PlaySequenceTest() : service(1000) {
    // The order of the characters matters: row 0 is Aldric and row 1 is Sir Mage. Tests that pick
    // no row expect Aldric in the client's arguments.
    service.directory().add_account(7, EMAIL, PASSWORD,
                                    nlohmann::json::parse(R"([{"id": 1, "name": "Aldric", "level": 12,
                                                               "class_flags": 8192, "gender": "Male"},
                                                              {"id": 2, "name": "Sir Mage", "level": 3,
                                                               "class_flags": 16384, "gender": "Female"}])"));
    service.start();
    // The base fixture's constructor has already made the folder. Without an overwrite option this
    // copy throws if the file exists, which can't happen in a fresh temporary folder.
    fs::copy_file(TALLEMOR_STAND_IN_CLIENT, base / "qorvex.exe");
  }

  // The launcher's properties: the account service, and an update source when given.
  void write_properties(const std::string& update_lines = "") {
    // The update lines go in as they are, so each needs its own line break. The address comes from
    // the running service, which is why the constructor starts it first.
    write_file(base / "launcher.properties", "accountApiUrl=" + service.login_url() + "\n" + update_lines);
  }

  // Starts the launcher and signs in through the reference service.
  CharacterWindow& sign_in() {
    // Each call builds a new launcher in place of the last one, so a test can sign in once per
    // case. Windows and references from an earlier call must not be used afterwards.
    start();
    // These are EXPECT checks because the ASSERT forms return without a value and can't be used in
    // a function that returns a reference.
    EXPECT_TRUE(launcher->is_ready());
    launcher->account_email_var.set(EMAIL);
    launcher->pw_var.set(PASSWORD);
    launcher->sign_in();
    // Boxes left from an earlier case would fail here, so a test that signs in repeatedly has to
    // clear them first.
    EXPECT_THAT(boxes.boxes, IsEmpty());
    EXPECT_NE(launcher->character_popup, nullptr);
    return *launcher->character_popup;
  }

  // Where the stand-in client records how it was started (its working folder).
  fs::path client_record() const { return base / "qorvex_arguments.jsonl"; }

  // Waits for the client to record its start; the deadline only guards against a hang.
  std::vector<nlohmann::json> wait_for_client() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = read_file(client_record());
      // The newline at the end marks a finished record. Without this test a half-written line
      // could be read and fail to parse.
      if (!text.empty() && text.back() == '\n') {
        return records_in(client_record());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The empty result goes with a failure, and callers then stop at their size check before they
    // touch records[0].
    ADD_FAILURE() << "the client never started";
    return {};
  }

  // Builds the whole command line in the order the client must receive it, since tests compare it
  // element by element. Element 0 is the program's path and element 2 the character. `screen`
  // comes last: {"-w", "800", "-h", "600"} in a window, or {"-r", "1600x1200"} for the full
  // screen.
  std::vector<std::string> expected_arguments(const std::string& character, std::int64_t mask,
                                              std::vector<std::string> screen) const {
    std::vector<std::string> arguments{(base / "qorvex.exe").string(),
                                       "-u", character, "-p", PASSWORD, "-d", std::string(DEFAULT_SERVER_HOST),
                                       "-t", "52000", "-v", "35", "-m", "4", "-o", std::to_string(mask)};
    arguments.insert(arguments.end(), screen.begin(), screen.end());
    return arguments;
  }

  // As a member of the derived class it is destroyed before the base destructor closes the
  // launcher, so closing the launcher must not depend on a reply from it.
  reference::ReferenceAccountService service;
};

// PLAY that can't go ahead says why in one box, from the window the player is
// left with, and starts no client.
TEST_F(PlaySequenceTest, PlayThatCannotGoAheadSaysWhyAndStartsNoClient) {
  struct Case {
    const char* name;
    // Runs after the sign-in and just before the click, so the obstacle is met by the play
    // sequence and not by the launcher's start.
    std::function<void(CharacterWindow&)> prepare;
    bool without_wine_on_path;
    const char* kind;
    const char* title;
    const char* text;
    // The character window stays open over the hidden main window and owns
    // the box; else it has closed before the box, which the main window owns.
    bool character_window_stays;
    // Shows how far PLAY got. A missing client is refused before the settings are written, missing
    // Wine only after that.
    bool settings_saved;
  };
  const Case cases[] = {
      {"no character selected", [](CharacterWindow& popup) { popup.char_list->clearSelection(); }, false, "warning",
       "Missing character", "Choose a character to play.", true, false},
      // The client was there when the launcher started.
      {"the client deleted while choosing", [this](CharacterWindow&) { fs::remove(base / "qorvex.exe"); }, false,
       "error", "Missing executable", "qorvex.exe is no longer present.", false, false},
#ifndef _WIN32
      // No crash, so nothing logged; the settings were saved as for any
      // launch, and the player can simply press PLAY again.
      {"a Windows client without Wine",
       [this](CharacterWindow&) {
         fs::remove(base / "qorvex.exe");
         write_windows_program(base / "qorvex.exe");
       },
       true, "warning", "Wine Needed",
       "qorvex.exe is a Windows program. On this system it runs through Wine, which is not installed.\n\n"
       "Install Wine (for example: sudo apt install wine) and press PLAY again, or name another runner with "
       "wineCommand in launcher.properties.",
       false, true},
#endif
  };
  write_properties();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwriting is needed: on the first pass the constructor's copy is there, and later the file
    // may be missing or be the Windows program of another case.
    fs::copy_file(TALLEMOR_STAND_IN_CLIENT, base / "qorvex.exe", fs::copy_options::overwrite_existing);
    // The test at the end of the pass asks whether the settings file exists, so one saved by an
    // earlier case must not remain. It also means that signing in must not write the file.
    fs::remove(config);
    fs::remove(base / "launcher_error.log");
    boxes.boxes.clear();
    started_clients.clear();
    CharacterWindow& popup = sign_in();
    // Turns null when the window is deleted, so the checks after the click can ask about it
    // without touching a dead object.
    QPointer<CharacterWindow> window(&popup);
    c.prepare(popup);
    // The optional lets one case change PATH and leaves it alone for the others. It goes out of
    // scope at the end of the pass, so the next sign-in has a PATH of its own.
    std::optional<ScopedEnv> no_wine;
    if (c.without_wine_on_path) no_wine.emplace("PATH", (temp / "empty-path").string());
    // Starts as the opposite of what is expected, so the check below fails if the hook never runs.
    bool window_visible_at_box = !c.character_window_stays;
    boxes.while_open = [&](const RecordedBox&) { window_visible_at_box = !window.isNull() && window->isVisible(); };

    popup.play_btn->click();

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, c.kind);
    EXPECT_EQ(boxes.boxes[0].title, c.title);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    // The cast gives both arms of the conditional a common type, since the two windows are of
    // different classes.
    EXPECT_EQ(boxes.boxes[0].owner, c.character_window_stays ? static_cast<QWidget*>(window.data()) : launcher.get());
    EXPECT_EQ(window_visible_at_box, c.character_window_stays);
    EXPECT_EQ(!window.isNull() && window->isVisible(), c.character_window_stays);
    EXPECT_EQ(launcher->isVisible(), !c.character_window_stays);
    EXPECT_EQ(fs::exists(config), c.settings_saved);
    // These refusals are ordinary outcomes told to the player, not errors for the log.
    EXPECT_TRUE(error_log().empty());
    EXPECT_THAT(started_clients, IsEmpty());
  }
}

TEST_F(PlaySequenceTest, WithoutPropertiesTheClientStartsAtOnceWithTheSettingsSaved) {
  // The sign-in reads the properties; the play sequence then finds none.
  write_properties();
  CharacterWindow& popup = sign_in();
  fs::remove(base / "launcher.properties");
  popup.char_list->setCurrentRow(1);
  launcher->res_var.set("1600x1200");
  // Full screen changes the shape of the arguments: one -r with the resolution as text replaces
  // the separate width and height.
  launcher->windowed_var.set(false);
  launcher->option_vars.find("Sound")->second->set(true);
  launcher->remember_pw_var.set(true);

  popup.play_btn->click();

  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_TRUE(launcher->isVisible());
  EXPECT_FALSE(launcher->character_popup && launcher->character_popup->isVisible());
  const auto records = wait_for_client();
  ASSERT_EQ(records.size(), 1u);
  // Sound is the only option switched on, and it shows up as the mask 64 both here and in the
  // saved settings.
  EXPECT_EQ(records[0]["args"].get<std::vector<std::string>>(),
            expected_arguments("Sir Mage", 64, {"-r", "1600x1200"}));
  EXPECT_EQ(records[0]["cwd"].get<std::string>(), base.string());

  // Reads the file back from disk, so the checks cover what was written and not what the launcher
  // still holds in memory.
  const SettingsRecord saved = load_config(config, store);
  EXPECT_THAT(saved.recent, ElementsAre(EMAIL));
  EXPECT_EQ(saved.recent_email, EMAIL);
  EXPECT_EQ(saved.option_mask, 64);
  EXPECT_EQ(saved.resolution, "1600x1200");
  EXPECT_FALSE(saved.windowed);
  EXPECT_TRUE(error_log().empty());
}

TEST_F(PlaySequenceTest, ReturnOrADoubleClickOnARowPlaysThatCharacter) {
  struct Case {
    const char* name;
    std::function<void(QListWidget&)> gesture;
  };
  const Case cases[] = {
      {"Return", [](QListWidget& list) { QTest::keyClick(&list, Qt::Key_Return); }},
      {"double-click",
       [](QListWidget& list) {
         // As the toolkit delivers one: press, release, press, double-click, release.
         QWidget* view = list.viewport();
         const QPoint at = list.visualItemRect(list.item(1)).center();
         QTest::mouseClick(view, Qt::LeftButton, {}, at);
         QTest::mousePress(view, Qt::LeftButton, {}, at);
         QMouseEvent double_click(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
         // sendEvent() delivers at once and takes no ownership, which is why the event can live on
         // the stack.
         QApplication::sendEvent(view, &double_click);
         QTest::mouseRelease(view, Qt::LeftButton, {}, at);
       }},
  };
  write_properties();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record of the previous gesture would otherwise satisfy wait_for_client() at once. On the
    // first pass there is no file, and remove() accepts that.
    fs::remove(client_record());
    CharacterWindow& popup = sign_in();
    popup.char_list->setCurrentRow(1);

    c.gesture(*popup.char_list);

    EXPECT_THAT(boxes.boxes, IsEmpty());
    const auto records = wait_for_client();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["args"].get<std::vector<std::string>>()[2], "Sir Mage");
  }
}

TEST_F(PlaySequenceTest, AQuickCheckShowsNoProgressWindow) {
  write_properties();  // no update source: the check is done at once
  CharacterWindow& popup = sign_in();
  // A filter on the application sees the Show event of every widget in it, so even a window open
  // for an instant is noticed. A timer that looks now and then could miss it.
  struct ShowWatcher : QObject {
    bool progress_shown = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show && watched->objectName() == "update_progress_window") {
        progress_shown = true;
      }
      // False lets every event go on to its widget; the watcher only looks.
      return false;
    }
  } watcher;
  QApplication::instance()->installEventFilter(&watcher);

  popup.play_btn->click();
  QApplication::instance()->removeEventFilter(&watcher);

  EXPECT_FALSE(watcher.progress_shown);
  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_EQ(wait_for_client().size(), 1u);
}

TEST_F(PlaySequenceTest, AnUpdateShowsItsProgressAndTheClientStartsAfterIt) {
  TempDir scratch;
  // 3 * 1024 * 1024 is 3,145,728 bytes, which reads as 3.0 or 3.1 depending on the unit. The check
  // for " of 3." below accepts either.
  const std::string big = patterned_bytes(3 * 1024 * 1024, 1);
  UpdatePublisher publisher("2.0", zip_bytes({{"data/world.bin", big},
                                              {"readme.txt", "new build"}},
                                             scratch / "build.zip"));
  publisher.hold_half_way();
  write_properties(publisher.properties());
  // Differs from the published 2.0, so there is an update to fetch.
  write_file(base / "version.txt", "1.0");
  CharacterWindow& popup = sign_in();

  // The windows keep working while the update runs: a timer looks at the
  // progress window and lets the download go on once it has seen it half-way.
  struct Seen {
    std::string text;
    int value = 0;
    int maximum = 0;
    std::string amount;
    bool main_window_visible = false;
    // Progress texts carry the remote version: shown as given, never as markup.
    bool text_plain = false;
  };
  std::vector<Seen> seen;
  QTimer watcher;
  // The timer fires while click() below has not yet returned, because PLAY keeps handling events
  // during the update. The locals captured by reference outlive it, as the watcher is stopped
  // right after the click.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* window = progress_window();
    if (window == nullptr) return;
    auto* bar = window->findChild<QProgressBar*>("progress_bar");
    Seen now{window->findChild<QLabel*>("progress_text")->text().toStdString(), bar->value(), bar->maximum(),
             window->findChild<QLabel*>("progress_amount")->text().toStdString(), launcher->isVisible(),
             window->findChild<QLabel*>("progress_text")->textFormat() == Qt::PlainText};
    seen.push_back(now);
    // The sample is stored before the release, so the first one with any progress was taken while
    // the download was still held. Later ticks may release again.
    if (now.maximum > 0 && now.value > 0) publisher.release();
  });
  watcher.start(5);
  bool progress_open_at_box = false;
  boxes.while_open = [&](const RecordedBox&) { progress_open_at_box = progress_window() != nullptr; };

  popup.play_btn->click();
  watcher.stop();

  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_EQ(progress_window(), nullptr);
  // That first sample must therefore lie strictly between nothing and the whole: above 0 here and
  // below the maximum in the check that follows.
  const auto half_way = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.value > 0; });
  ASSERT_NE(half_way, seen.end()) << "the progress window never showed the download";
  EXPECT_EQ(half_way->text, "Downloading update from Dropbox...");
  EXPECT_LT(half_way->value, half_way->maximum);
  EXPECT_THAT(half_way->amount, HasSubstr(" of 3."));
  EXPECT_TRUE(half_way->main_window_visible);
  EXPECT_TRUE(half_way->text_plain);

  EXPECT_EQ(read_file(base / "data" / "world.bin"), big);
  EXPECT_EQ(read_file(base / ".launcher_remote_version.txt"), "2.0");
  const auto records = wait_for_client();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["args"].get<std::vector<std::string>>(), expected_arguments("Aldric", 0, {"-w", "800", "-h", "600"}));
  EXPECT_FALSE(progress_open_at_box);
}

// PLAY on an installation already current: a file deleted since the last
// update is put back before the client starts, without a word.
TEST_F(PlaySequenceTest, AFileDeletedSinceTheLastUpdateIsRestoredBeforeTheClientStarts) {
  TempDir scratch;
  const std::string world = patterned_bytes(512 * 1024, 4);
  UpdatePublisher publisher("2.0", zip_bytes({{"data/world.bin", world}, {"readme.txt", "new build"}}, scratch / "build.zip"));
  write_properties(publisher.properties());
  // Runs the update directly, before any launcher exists, so that PLAY later finds the published
  // version already installed.
  ASSERT_TRUE(check_and_apply_update(base).ok);
  // Only the file goes; the recorded version stays equal to the published one. Comparing versions
  // alone would find nothing to do, so the missing file has to be noticed by itself.
  fs::remove(base / "data" / "world.bin");
  CharacterWindow& popup = sign_in();

  popup.play_btn->click();

  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_EQ(read_file(base / "data" / "world.bin"), world);
  EXPECT_EQ(wait_for_client().size(), 1u);
}

// The rate line says the player's download limit is in force.
TEST_F(PlaySequenceTest, TheProgressWindowTellsTheDownloadLimit) {
  TempDir scratch;
  UpdatePublisher publisher("2.0", zip_bytes({{"data/world.bin", patterned_bytes(1024 * 1024, 2)}}, scratch / "build.zip"));
  publisher.hold_half_way();
  write_properties(publisher.properties());
  write_file(base / "version.txt", "1.0");
  CharacterWindow& popup = sign_in();
  // Set after the sign-in, so PLAY has to take the limit from the field as it stands when pressed.
  launcher->download_limit_var.set("2.5");

  std::string rate_half_way;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* window = progress_window();
    if (window == nullptr || !rate_half_way.empty()) return;
    // At 0 no progress has been shown yet, so the rate line is not read. Once it has been, the
    // download is released, or PLAY would never return.
    if (window->findChild<QProgressBar*>("progress_bar")->value() == 0) return;
    rate_half_way = window->findChild<QLabel*>("progress_rate")->text().toStdString();
    publisher.release();
  });
  watcher.start(5);

  popup.play_btn->click();
  watcher.stop();

  EXPECT_THAT(rate_half_way, HasSubstr("limit 2.5 MB/s"));
  EXPECT_EQ(read_file(base / ".launcher_remote_version.txt"), "2.0");
  EXPECT_EQ(wait_for_client().size(), 1u);
}

// The three ways a player stops an update: the button, Escape, closing the window.
enum class SkipBy { Button, Escape, Closing };

// Each way to skip runs as a test of its own, with a new installation and service.
class PlaySkipUpdate : public PlaySequenceTest, public ::testing::WithParamInterface<SkipBy> {};

TEST_P(PlaySkipUpdate, TheDownloadStopsAndTheClientStartsWithTheLocalFiles) {
  // A server on a bad line: a byte now and then, the archive never complete.
  LocalHttpServer trickle;
  trickle.routes().Get("/version.txt", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("2.0", "text/plain");
  });
  trickle.routes().Get("/game.zip", [](const httplib::Request& request, httplib::Response& response) {
    // The HTTP library cuts a reply down to the ranges the request asks for. With the list emptied
    // it sends the whole body from the first byte, whatever the launcher asked.
    const_cast<httplib::Request&>(request).ranges.clear();
    // At one byte every 100 ms, 10,485,760 bytes would take about twelve days, so the launch can
    // only go on because the download was stopped.
    response.set_content_provider(10 * 1024 * 1024, "application/zip",
                                  [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                    // write() fails once the connection is gone, and returning
                                    // false then ends the reply.
                                    return sink.write("P", 1);
                                  });
  });
  // The port is known only once the server runs, so the addresses are put in the properties after
  // this.
  trickle.start();
  write_properties("versionFileUrl=" + trickle.url("/version.txt") + "\ngameArchiveUrl=" + trickle.url("/game.zip") +
                   "\n");
  write_file(base / "version.txt", "1.0");
  write_file(base / "data" / "world.bin", "old world");
  CharacterWindow& popup = sign_in();

  bool skipped = false;
  std::string text_after_skip;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* window = progress_window();
    if (window == nullptr || skipped) return;
    auto* amount = window->findChild<QLabel*>("progress_amount");
    auto* text = window->findChild<QLabel*>("progress_text");
    // Bytes have arrived: the download is under way.
    if (text->text() != "Downloading update from Dropbox..." || amount->text().isEmpty()) return;
    // Set before the gesture, so a timer tick that arrives while the gesture is being handled does
    // not skip a second time.
    skipped = true;
    switch (GetParam()) {
      case SkipBy::Button:
        window->findChild<QPushButton*>("skip_update_button")->click();
        break;
      case SkipBy::Escape:
        QTest::keyClick(window, Qt::Key_Escape);
        break;
      case SkipBy::Closing:
        window->close();
        break;
    }
    // Read right after the gesture, in the same tick: the window has to answer the player at once
    // and still be there, even when it was asked to close.
    text_after_skip = text->text().toStdString();
  });
  watcher.start(5);

  popup.play_btn->click();
  watcher.stop();

  ASSERT_TRUE(skipped) << "the download never showed in the progress window";
  EXPECT_EQ(text_after_skip, "Skipping update...");
  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_EQ(progress_window(), nullptr);
  EXPECT_EQ(read_file(base / "data" / "world.bin"), "old world");
  // Recording 2.0 here would claim an update whose files never arrived.
  EXPECT_FALSE(fs::exists(base / ".launcher_remote_version.txt"));
  EXPECT_FALSE(fs::exists(base / "data" / "world.bin.update_tmp"));
  const auto records = wait_for_client();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["args"].get<std::vector<std::string>>(), expected_arguments("Aldric", 0, {"-w", "800", "-h", "600"}));
}

// The generator gives each test a readable ending such as /Escape. The names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ways, PlaySkipUpdate, ::testing::Values(SkipBy::Button, SkipBy::Escape, SkipBy::Closing),
                         [](const auto& info) {
                           switch (info.param) {
                             case SkipBy::Button: return std::string("Button");
                             case SkipBy::Escape: return std::string("Escape");
                             case SkipBy::Closing: return std::string("Closing");
                           }
                           return std::string();
                         });

// A file the running client holds is refused as locked each time it is tried.
TEST_F(PlaySequenceTest, LockedFilesAreReportedAndTheClientStillStarts) {
  TempDir scratch;
  UpdatePublisher publisher("3.1", zip_bytes({{"engine.dll", "new engine"}, {"maps/a.map", "new map"}},
                                             scratch / "build.zip"));
  write_properties(publisher.properties());
  write_file(base / "engine.dll", "old engine");
  // Must be set before sign_in(), because environment() copies the seams when the launcher is
  // built. Everything but engine.dll goes through the real replacement, so one run shows both a
  // refused file and a replaced one.
  update_seams.replace_file = [](const fs::path& temporary, const fs::path& destination) {
    if (destination.filename() == "engine.dll") {
      throw fs::filesystem_error("held by the client", temporary, destination,
                                 std::make_error_code(std::errc::permission_denied));
    }
    replace_file_atomically(temporary, destination);
  };
  update_seams.lock_retry_pauses = testing::QUICK_LOCK_PAUSES;  // the refusal never lets go
  CharacterWindow& popup = sign_in();
  // Both values start out wrong on purpose: only a box that opens before the client starts, with
  // the progress window already closed, sets them right.
  std::size_t clients_started_at_box = 1;
  bool progress_open_at_box = true;
  boxes.while_open = [&](const RecordedBox&) {
    clients_started_at_box = started_clients.size();
    progress_open_at_box = progress_window() != nullptr;
  };

  popup.play_btn->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "warning");
  EXPECT_EQ(boxes.boxes[0].title, "Update Status");
  EXPECT_EQ(boxes.boxes[0].text,
            "Downloaded 3.1, but 1 file(s) were locked and not replaced. Close the launcher and game client, then "
            "try again.\n\nLocked: engine.dll");
  EXPECT_EQ(boxes.boxes[0].owner, launcher.get());
  // The box came first, and the client started once it was answered.
  EXPECT_EQ(clients_started_at_box, 0u);
  EXPECT_THAT(started_clients, ElementsAre("Aldric"));
  EXPECT_FALSE(progress_open_at_box);
  // One locked file does not hold back the others from the same archive.
  EXPECT_EQ(read_file(base / "maps" / "a.map"), "new map");
  EXPECT_EQ(read_file(base / "engine.dll"), "old engine");

  const auto records = wait_for_client();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["args"].get<std::vector<std::string>>(), expected_arguments("Aldric", 0, {"-w", "800", "-h", "600"}));
}

TEST_F(PlaySequenceTest, AnUpdateThatFailsUnexpectedlyIsLoggedAndTheLaunchGoesOn) {
  TempDir scratch;
  UpdatePublisher publisher("4.0", zip_bytes({{"a.txt", "a"}}, scratch / "build.zip"));
  write_properties(publisher.properties());
  // A local version file that can't be read is no expected outcome of the check.
  fs::create_directories(base / "version.txt");
  CharacterWindow& popup = sign_in();

  popup.play_btn->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Update Status");
  EXPECT_EQ(boxes.boxes[0].text, "The Dropbox update check failed. Continuing with the local game files.");
  // The box stays general; the file at fault is named only in the log.
  EXPECT_THAT(error_log(), HasSubstr("version.txt"));
  EXPECT_EQ(wait_for_client().size(), 1u);
}

TEST_F(PlaySequenceTest, AnUnwritableSettingsFileIsAWarningAndTheClientStillStarts) {
  write_properties();
  fs::create_directories(config);  // a folder where the settings file belongs
  CharacterWindow& popup = sign_in();
  // Anything logged up to the sign-in is left out of account: the check below asks only that PLAY
  // added to the log.
  const std::string log_before = error_log();

  popup.play_btn->click();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "warning");
  EXPECT_EQ(boxes.boxes[0].title, "Settings Not Saved");
  // Only the beginning is compared, since what follows depends on the path and the system's error.
  EXPECT_THAT(boxes.boxes[0].text,
              ::testing::StartsWith("The game starts, but the launcher could not save its settings. They stay in "
                                    "effect until the launcher closes.\n\nCould not write"));
  EXPECT_GT(error_log().size(), log_before.size());
  EXPECT_EQ(wait_for_client().size(), 1u);
}

#ifndef _WIN32
TEST_F(PlaySequenceTest, TheInstallationsRunnerAndPrefixStartAWindowsClient) {
  const fs::path runner = temp / "runners" / "qorvex-runner";
  // The runner writes WINEPREFIX on the first line and then each argument on a line of its own,
  // into ran.txt beside itself. Quoting "$@" keeps an argument with spaces in one piece.
  write_file(runner, "#!/bin/sh\n{ echo \"$WINEPREFIX\"; printf '%s\\n' \"$@\"; } > \"$(dirname \"$0\")/ran.txt\"\n");
  // A newly written file is not executable; without this the runner could not be started.
  fs::permissions(runner, fs::perms::owner_all);
  ScopedEnv runners{"TALLEMOR_T_RUNNERS", (temp / "runners").string()};
  // Covers both short forms at once: a variable in the runner's path and ~ in the prefix.
  write_properties("wineCommand=$TALLEMOR_T_RUNNERS/qorvex-runner\nwinePrefix=~/.wine-qorvex\n");
  CharacterWindow& popup = sign_in();
  fs::remove(base / "qorvex.exe");
  write_windows_program(base / "qorvex.exe");
  // Set after the sign-in and before PLAY, so ~ has to be resolved when the client is started.
  ScopedEnv home{"HOME", (temp / "home").string()};

  popup.play_btn->click();

  EXPECT_THAT(boxes.boxes, IsEmpty());
  const fs::path ran = temp / "runners" / "ran.txt";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (read_file(ran).find("800") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The prefix comes first, as the script prints it. The arguments follow from the client's own
  // path on, because the runner is given the program as its first argument.
  std::string expected = (temp / "home" / ".wine-qorvex").string() + "\n";
  for (const auto& argument : expected_arguments("Aldric", 0, {"-w", "800", "-h", "600"})) expected += argument + "\n";
  EXPECT_EQ(read_file(ran), expected);
}
#endif

}  // namespace
}  // namespace tallemor::testing
