/*
 * Drives the launcher's main window from its start, through typing and picking emails, to saving
 * its settings and signing in. Files, stored passwords and the client are put in place before the
 * window is built, because it loads them while it is being constructed. The tests then change the
 * window's variables or send key events, and compare widgets, the recent list, the settings file
 * and the credential store. Problems at the start are read from the recorded message boxes, so no
 * real box has to be answered.
 */
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "launcher_fixture.h"
#include "scoped_env.h"
#include "defaults.h"
#include "settings.h"

namespace tallemor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MainWindowTest : public LauncherFixture {};

// Gives the list as standard strings in display order, so it can be compared directly with
// recent_chars.
std::vector<std::string> combo_entries(const QComboBox* combo) {
  std::vector<std::string> entries;
  for (int i = 0; i < combo->count(); ++i) {
    entries.push_back(combo->itemText(i).toStdString());
  }
  return entries;
}

TEST_F(MainWindowTest, RefusesToStartWithoutTheClientAndLeavesNoWindow) {
  // Set before the start, so that the properties path named in the message lies in the test's own
  // folder and not in the home of whoever runs the test.
  ScopedEnv config_home{"XDG_CONFIG_HOME", (temp / "config").string()};
  Launcher& window = start();

  EXPECT_FALSE(window.is_ready());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, "error");
  EXPECT_EQ(boxes.boxes[0].title, "Missing executable");
  // Where it looked, and the file that can name another game folder: the
  // player's own properties file where the platform has one.
#ifdef _WIN32
  const auto properties_file = base / "launcher.properties";
#else
  const auto properties_file = temp / "config" / "tallemor-launcher" / "launcher.properties";
#endif
  EXPECT_EQ(boxes.boxes[0].text, "qorvex.exe not found in " + base.string() +
                                     "\n\nTo play from another folder, name it with gameDirectory in " +
                                     properties_file.string() + ".");
  EXPECT_THAT(visible_windows(), IsEmpty());
  // Building stopped before the settings: the form was never made.
  EXPECT_EQ(window.email_combo, nullptr);
}

TEST_F(MainWindowTest, MissingClientNamesTheLaunchFolderTheLaunchersOwnAndThePropertiesInUse) {
  // The folder exists but holds no client, and neither does base, so both searches fail and the
  // message has to name both folders. As base has a properties file here, that is the file the
  // player is pointed to.
  const std::filesystem::path elsewhere = properties_value(temp / "elsewhere");
  write_file(base / "launcher.properties", "launchCommand=" + elsewhere.string() + "\n");
  std::filesystem::create_directories(elsewhere);
  start();

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "qorvex.exe not found in " + elsewhere.string() +
                                     "\n\nThe launcher also looked in " + base.string() +
                                     ".\n\nTo play from another folder, name it with gameDirectory in " +
                                     (base / "launcher.properties").string() + ".");
}

TEST_F(MainWindowTest, ShowsTheSavedPasswordOfTheRecentEmailAndTypingClearsIt) {
  install_client();
  write_file(config,
             "[recent]\ncharacters = player@example.com;alt@example.com\nemail = player@example.com\n\n"
             "[options]\nmask = 0\nresolution = 800x600\nprotocol = 35\nwindowed = True\n");
  store.entries["player@example.com"] = "hunter22";

  Launcher& window = start();
  ASSERT_TRUE(window.is_ready());
  EXPECT_THAT(boxes.boxes, IsEmpty());
  EXPECT_EQ(window.windowTitle(), "Tallemor Launcher");
  EXPECT_EQ(window.email_combo->currentText(), "player@example.com");
  EXPECT_THAT(combo_entries(window.email_combo), ElementsAre("player@example.com", "alt@example.com"));
  EXPECT_EQ(window.password_entry->text(), "hunter22");
  EXPECT_EQ(window.password_entry->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(window.remember_pw_check->isChecked());

  // One more character after the saved email: no saved password matches.
  QTest::keyClick(window.email_combo->lineEdit(), Qt::Key_End);
  QTest::keyClicks(window.email_combo->lineEdit(), "m");
  EXPECT_EQ(window.account_email_var.get(), "player@example.comm");
  EXPECT_EQ(window.password_entry->text(), "");
  EXPECT_FALSE(window.remember_pw_check->isChecked());

  // Picking the saved account from the list brings its password back.
  window.email_combo->setCurrentIndex(0);
  EXPECT_EQ(window.account_email_var.get(), "player@example.com");
  EXPECT_EQ(window.pw_var.get(), "hunter22");
  EXPECT_TRUE(window.remember_pw_var.get());

  // Typing an email from scratch is not completed from the list: the
  // password shows only once the whole saved email has been typed.
  window.activateWindow();
  // A line edit hooks up its completer when it gains focus, so without an active window and a
  // focused field this part could pass although completion was switched on.
  window.email_combo->lineEdit()->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  window.email_combo->lineEdit()->clear();
  QTest::keyClicks(window.email_combo->lineEdit(), "player@example.co");
  EXPECT_EQ(window.email_combo->currentText().toStdString(), "player@example.co");
  EXPECT_EQ(window.pw_var.get(), "");
  QTest::keyClicks(window.email_combo->lineEdit(), "m");
  EXPECT_EQ(window.pw_var.get(), "hunter22");
  EXPECT_TRUE(window.remember_pw_check->isChecked());
}

// main() starts reading the settings before the toolkit; the window then
// takes what was read instead of reading again, and an installation without
// its client reads nothing.
TEST_F(MainWindowTest, SettingsReadAheadAreTheOnesShownAndNeverReadWithoutTheClient) {
  // Taken before the client is installed, so no read is started and the future stays invalid.
  LauncherEnvironment without_client = environment();
  without_client.read_settings_ahead();
  EXPECT_FALSE(without_client.settings_read_ahead.valid());

  install_client();
  write_file(config, "[recent]\ncharacters = early@example.com\nemail = early@example.com\n");
  store.entries["early@example.com"] = "read-ahead";
  LauncherEnvironment env = environment();
  env.read_settings_ahead();
  ASSERT_TRUE(env.settings_read_ahead.valid());
  // The read must be over before the file and the store are replaced, or it could pick up the late
  // values.
  env.settings_read_ahead.wait();
  write_file(config, "[recent]\ncharacters = late@example.com\nemail = late@example.com\n");
  store.entries = {{"late@example.com", "read-late"}};

  launcher = std::make_unique<Launcher>(std::move(env));
  ASSERT_TRUE(launcher->is_ready());
  EXPECT_EQ(launcher->email_combo->currentText(), "early@example.com");
  EXPECT_EQ(launcher->password_entry->text(), "read-ahead");
}

TEST_F(MainWindowTest, StartsEmptyWithoutSettings) {
  install_client();
  Launcher& window = start();
  ASSERT_TRUE(window.is_ready());
  EXPECT_EQ(window.email_combo->currentText(), "");
  EXPECT_EQ(window.password_entry->text(), "");
  EXPECT_FALSE(window.remember_pw_check->isChecked());
  EXPECT_EQ(window.current_config_email(), "");
  EXPECT_EQ(window.res_var.get(), "800x600");
  EXPECT_TRUE(window.windowed_var.get());
  EXPECT_EQ(window.option_vars.size(), 19u);
  EXPECT_EQ(window.compute_option_mask(), 0);
  EXPECT_EQ(window.size(), QSize(460, 370));
  // Equal minimum and maximum sizes mean the player can't resize the window.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

TEST_F(MainWindowTest, RecentListKeepsFiveEmailsNewestFirstWithoutTouchingTheTypedText) {
  install_client();
  Launcher& window = start();
  window.account_email_var.set("typed@example.com");
  window.pw_var.set("typed password");

  // Each address goes to the front, so after the loop the list reads e, d, c, b, a.
  for (const char* email : {"a@x.com", "b@x.com", "c@x.com", "d@x.com", "e@x.com"}) {
    window.store_recent(email);
  }
  // The spaces are trimmed before comparing, so c is recognised and moved: c, e, d, b, a.
  // Untrimmed it would count as a sixth address and push a out.
  window.store_recent("  c@x.com  ");  // already listed: moves to the front
  EXPECT_THAT(window.recent_chars, ElementsAre("c@x.com", "e@x.com", "d@x.com", "b@x.com", "a@x.com"));
  window.store_recent("f@x.com");  // a sixth drops the oldest
  EXPECT_THAT(window.recent_chars, ElementsAre("f@x.com", "c@x.com", "e@x.com", "d@x.com", "b@x.com"));
  // Blank text is ignored and takes no place in the list.
  window.store_recent("   ");
  EXPECT_EQ(window.recent_chars.size(), 5u);

  // The drop-down follows recent_chars, and refilling it must leave the email and password being
  // typed alone.
  EXPECT_EQ(combo_entries(window.email_combo), window.recent_chars);
  EXPECT_EQ(window.email_combo->currentText(), "typed@example.com");
  EXPECT_EQ(window.pw_var.get(), "typed password");
}

TEST_F(MainWindowTest, ReplacingAnEmailDropsEveryCopyOfBoth) {
  install_client();
  Launcher& window = start();
  window.recent_chars = {"(old@x.com)", "a@x.com", "old@x.com", "new@x.com", "b@x.com"};
  window.replace_recent_email(" old@x.com ", "'new@x.com'");
  EXPECT_THAT(window.recent_chars, ElementsAre("new@x.com", "a@x.com", "b@x.com"));

  window.recent_chars = {"a@x.com", "old@x.com"};
  // A blank replacement only removes the old address, and no empty entry is left behind.
  window.replace_recent_email("old@x.com", "  ");
  EXPECT_THAT(window.recent_chars, ElementsAre("a@x.com"));
  EXPECT_EQ(combo_entries(window.email_combo), window.recent_chars);
}

// The typed text wins if anything is left of it after cleaning, then the first recent address,
// cleaned the same way. With neither, the result is an empty string.
TEST_F(MainWindowTest, SettingsBelongToTheTypedEmailElseTheNewestRecentOne) {
  install_client();
  Launcher& window = start();
  struct Case {
    std::string typed;
    std::vector<std::string> recent;
    std::string expected;
  };
  const Case cases[] = {
      {" (typed@x.com) ", {"r@x.com"}, "typed@x.com"},
      {"", {"'r@x.com'", "s@x.com"}, "r@x.com"},
      {"  ", {}, ""},
  };
  for (const auto& c : cases) {
    window.account_email_var.set(c.typed);
    window.recent_chars = c.recent;
    EXPECT_EQ(window.current_config_email(), c.expected) << "typed '" << c.typed << "'";
  }
}

TEST_F(MainWindowTest, SavingWritesTheWindowStateWithCheckedResolutionAndDefaults) {
  install_client();
  Launcher& window = start();
  window.recent_chars = {"a@x.com", "b@x.com"};
  // Not a resolution the settings accept, so 800x600 is saved in its place.
  window.res_var.set("1024x768");
  window.windowed_var.set(false);
  window.option_vars.at("Sound")->set(true);
  window.option_vars.at("Dark UI")->set(true);
  window.server_host_var.set("");
  window.protocol_var.set("36");
  window.saved_passwords = {{"a@x.com", "pw 100%"}};

  window.save_current_config("a@x.com");

  const SettingsRecord saved = load_config(config, store);
  EXPECT_THAT(saved.recent, ElementsAre("a@x.com", "b@x.com"));
  EXPECT_EQ(saved.recent_email, "a@x.com");
  // Sound contributes 64 and Dark UI 1, which makes 65.
  EXPECT_EQ(saved.option_mask, 65);
  EXPECT_EQ(saved.resolution, "800x600");
  EXPECT_FALSE(saved.windowed);
  EXPECT_EQ(saved.protocol, "36");
  // The password goes to the credential store unchanged, percent sign included.
  EXPECT_EQ(store.entries, (std::map<std::string, std::string>{{"a@x.com", "pw 100%"}}));
  const std::string text = read_file(config);
  EXPECT_NE(text.find("server_host = " + std::string(DEFAULT_SERVER_HOST)), std::string::npos) << text;
}

TEST_F(MainWindowTest, ReturnInThePasswordFieldSignsIn) {
  ScriptedAccountService service;
  // The sign-in is refused on purpose: the test is about the one request that Return sends, with
  // the typed email and password in its body.
  service.reply("login", {{"ok", false}});
  install_client();
  point_at(service);
  Launcher& window = start();
  window.account_email_var.set("player@example.com");

  QTest::keyClicks(window.password_entry, "secret");
  QTest::keyClick(window.password_entry, Qt::Key_Return);

  const auto received = service.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].operation, "login");
  EXPECT_EQ(received[0].body, (nlohmann::json{{"email", "player@example.com"}, {"password", "secret"}}));
}

}  // namespace
}  // namespace tallemor::testing
