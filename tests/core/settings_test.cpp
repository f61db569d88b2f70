/*
 * Checks how settings travel between an ini file, a credential store and a SettingsRecord, and
 * what survives when the file or the store fails. Most tests go through the SettingsFile fixture,
 * which hands one config path, one log path and one in-memory store to load_config and
 * save_config, then judge the result by the file's text, the store's entries and the log. Plain
 * settings live in the file and passwords in the store, though a file may still hold legacy
 * passwords that a load picks up and a save moves out. A save writes the file before it touches
 * the store, so a failed file write leaves both as they were. DefaultLocations covers the
 * argument-free forms by swapping the home variable and the process-wide store for the length of a
 * test.
 */
#include "settings.h"

#include "credential_store.h"
#include "defaults.h"
#include "download_limit.h"
#include "home_variable.h"
#include "ini_file.h"
#include "scoped_env.h"
#include "settings_test_support.h"
#include "temp_dir.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#ifndef _WIN32
#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tallemor {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Passwords = std::map<std::string, std::string>;

// Expects no passwords either, so a test whose store holds some checks saved_passwords first and
// clears it before calling this.
void expect_default_record(const SettingsRecord& record) {
  EXPECT_TRUE(record.recent.empty());
  EXPECT_EQ(record.recent_email, "");
  EXPECT_EQ(record.option_mask, 0);
  // The size matters because none_of is also true for an empty map: a default record still lists
  // each option, switched off.
  EXPECT_EQ(record.option_states.size(), OPTION_BITS.size());
  EXPECT_TRUE(std::none_of(record.option_states.begin(), record.option_states.end(),
                           [](const auto& state) { return state.second; }));
  EXPECT_EQ(record.resolution, "800x600");
  EXPECT_TRUE(record.windowed);
  EXPECT_EQ(record.server_host, DEFAULT_SERVER_HOST);
  EXPECT_EQ(record.server_port, "52000");
  EXPECT_EQ(record.protocol, "35");
  EXPECT_TRUE(record.saved_passwords.empty());
}

// Sorted because directory_iterator gives no fixed order. Comparing the whole list exposes a
// temporary file that a save left behind.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A store that can be told to refuse each kind of call, as an unreachable or
// locked store does.
class RefusingStore : public MemoryCredentialStore {
 public:
  bool refuse_read = false;
  bool refuse_write = false;
  // Counts reads and writes, refused ones included, since it goes up before the throw. Zero
  // therefore means that a save stopped before it even read the store, which unchanged entries
  // alone would not show.
  int calls = 0;

  std::map<std::string, std::string> read_all() override {
    ++calls;
    if (refuse_read) throw CredentialStoreError("The store can't be reached");
    return MemoryCredentialStore::read_all();
  }
  void write(const std::string& account, const std::string& password) override {
    ++calls;
    if (refuse_write) throw CredentialStoreError("The store refused to save a password");
    MemoryCredentialStore::write(account, password);
  }
};

// Member order matters: config and log are built from dir, so dir has to be declared before them.
class SettingsFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path config = dir / ".tallemor_launcher.ini";
  std::filesystem::path log = dir / "launcher_error.log";
  RefusingStore store;

  SettingsRecord load() { return load_config(config, store, log); }

  // Fills in fixed values for the settings that its callers don't look at. Tests that care about
  // the resolution, server, protocol or download limit call save_config themselves.
  void save(const std::vector<std::string>& names, const std::string& email, const Passwords& passwords,
            std::int64_t mask = 0, bool windowed = true) {
    save_config(config, store, log, names, email, mask, "800x600", windowed, "h", "1", "35", passwords);
  }

  std::vector<std::string> log_entries() { return testing::error_log_entries(log); }
};

// A missing file is a normal first start and no fault, hence no log. The first record gives up its
// passwords for the comparison with the defaults, so a second load checks them.
TEST_F(SettingsFile, MissingFileGivesDefaultsWithStoredPasswordsAndLogsNothing) {
  store.entries = {{"a@x.com", "pw-a"}};
  SettingsRecord record = load();
  record.saved_passwords.clear();
  expect_default_record(record);
  EXPECT_EQ(load().saved_passwords, (Passwords{{"a@x.com", "pw-a"}}));
  EXPECT_FALSE(std::filesystem::exists(log));
}

// The values are untidy on purpose. The names split at semicolons, lose the brackets, quotes and
// spaces around them, and vanish if nothing is left, so six pieces give three names. The mask may
// have underscores between digits: 1_0_2_5 is 1025, or 1024 + 1, which switches on two options.
TEST_F(SettingsFile, ReadsEveryField) {
  write_file(config,
             "[recent]\n"
             "characters =  a@x.com ;; (b@y.com) ; ' , ' ;\"c@z.com\"\n"
             "email = (me@x.com)\n"
             "\n"
             "[options]\n"
             "mask = 1_0_2_5\n"
             "resolution = 1600x1000\n"
             "server_host = other.example.org\n"
             "server_port = 1234\n"
             "protocol = not-a-number\n"
             "windowed = OFF\n"
             "[unrelated]\n"
             "x = y\n");
  SettingsRecord record = load();
  EXPECT_EQ(record.recent, (std::vector<std::string>{"a@x.com", "b@y.com", "c@z.com"}));
  EXPECT_EQ(record.recent_email, "me@x.com");
  EXPECT_EQ(record.option_mask, 1025);
  EXPECT_EQ(record.option_states, option_states_from_mask(1025));
  EXPECT_TRUE(record.option_states.at("Dark UI"));
  EXPECT_TRUE(record.option_states.at("Prefetch"));
  EXPECT_EQ(record.resolution, "1600x1000");
  EXPECT_FALSE(record.windowed);
  // The stored server is not read back; the protocol is, unchecked.
  EXPECT_EQ(record.server_host, DEFAULT_SERVER_HOST);
  EXPECT_EQ(record.server_port, "52000");
  EXPECT_EQ(record.protocol, "not-a-number");
  EXPECT_FALSE(std::filesystem::exists(log));
}

// An unknown resolution is replaced on its own and logs nothing, unlike the malformed values
// further down, which reset the whole record.
TEST_F(SettingsFile, MissingKeysAndUnknownResolutionFallBack) {
  write_file(config, "[options]\nresolution = 1024x768\n[recent]\n");
  SettingsRecord record = load();
  expect_default_record(record);
  EXPECT_FALSE(std::filesystem::exists(log));
}

// A number too large for 64 bits is not a fault but wraps. 2**64 + 1 keeps only its lowest bit and
// gives 1, while 2**63 sets just the sign bit and gives INT64_MIN. The option states follow from
// the wrapped value, so a mask of -1 switches on the whole table.
TEST_F(SettingsFile, MaskTextsReadAsIntegersKeepingTheLow64Bits) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"0", 0},
      {"262144", 262144},
      {"+7", 7},
      {"007", 7},
      {"-1", -1},
      {"1_000", 1000},
      {"18446744073709551617", 1},                       // 2**64 + 1
      {"-18446744073709551617", -1},                     // -(2**64 + 1)
      {"340282366920938463463374607431768211455", -1},   // 2**128 - 1
      {"9223372036854775808", INT64_MIN},                // 2**63
  };
  for (const auto& [text, mask] : cases) {
    write_file(config, "[options]\nmask = " + text + "\n");
    SettingsRecord record = load();
    EXPECT_EQ(record.option_mask, mask) << text;
    EXPECT_EQ(record.option_states, option_states_from_mask(mask)) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(SettingsFile, WindowedAcceptsTheBooleanWordsInAnyCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1", true}, {"YES", true}, {"True", true}, {"oN", true},
      {"0", false}, {"No", false}, {"FALSE", false}, {"off", false},
  };
  for (const auto& [text, windowed] : cases) {
    write_file(config, "[options]\nwindowed = " + text + "\n");
    EXPECT_EQ(load().windowed, windowed) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(log));
}

// One bad value discards the good ones too, so the valid part holds a name, an email and a
// resolution that differ from the defaults; keeping any of them would fail the test.
TEST_F(SettingsFile, AnyFaultResetsEverySettingAndLogsOneEntry) {
  const std::string good =
      "[recent]\ncharacters = a@x.com\nemail = a@x.com\n[passwords]\na@x.com = legacy\n[options]\nresolution = 1600x1200\n";
  // Each message is searched for as a part of the log entry, so a shortened text is enough where
  // an earlier case has already checked the full wording.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {good + "windowed = maybe\n", "windowed setting \"maybe\" is not a boolean word"},
      {good + "windowed = \n", "is not a boolean word"},
      {good + "windowed = y\n", "is not a boolean word"},
      {good + "mask = 0x10\n", "option mask \"0x10\" is not an integer"},
      {good + "mask = 1.5\n", "is not an integer"},
      {good + "mask = \n", "is not an integer"},
      {good + "mask = _1\n", "is not an integer"},
      {good + "mask = 1_\n", "is not an integer"},
      {good + "mask = 1__0\n", "is not an integer"},
      {good + "mask = - 1\n", "is not an integer"},
      {good + "mask = +\n", "is not an integer"},
      {"mask = 1\n" + good, "line 1: an entry before the first section header"},
      {good + "windowed\n", "line 8: a line in section [options] with neither"},
      {good + "resolution = 800x600\n", "line 8: key \"resolution\" occurs twice"},
      {good + "[recent]\n", "line 8: section [recent] occurs twice"},
      {good + "protocol = caf\xE9\n", "is not valid UTF-8 text"},
      {good + "download_limit = fast\n", "download limit \"fast\" is not a number of MB/s"},
      {good + "download_limit = -1\n", "is not a number of MB/s"},
  };
  for (const auto& [content, message] : cases) {
    // Reports pile up in the log, so without this the count of one entry would fail from the
    // second case on.
    std::filesystem::remove(log);
    write_file(config, content);
    store.entries = {{"stored@x.com", "pw"}};
    SettingsRecord record = load();
    // The saved passwords live in the store, not in the damaged file.
    EXPECT_EQ(record.saved_passwords, (Passwords{{"stored@x.com", "pw"}}));
    record.saved_passwords.clear();
    expect_default_record(record);
    auto entries = log_entries();
    ASSERT_EQ(entries.size(), 1u) << content;
    EXPECT_NE(entries[0].find(message), std::string::npos) << entries[0];
    // The damaged file holds a password in plain text, and the report about the file must not copy
    // it into the log.
    EXPECT_EQ(read_file(log).find("legacy"), std::string::npos);
  }
}

TEST_F(SettingsFile, UnreadableFileResetsToDefaultsAndLogsOneEntry) {
  // A folder in the file's place exists but can't be read as a file, even by root, whom permission
  // bits would not stop.
  std::filesystem::create_directory(config);
  store.entries = {{"stored@x.com", "pw"}};
  SettingsRecord record = load();
  EXPECT_EQ(record.saved_passwords, (Passwords{{"stored@x.com", "pw"}}));
  record.saved_passwords.clear();
  expect_default_record(record);
  EXPECT_EQ(log_entries().size(), 1u);
}

// A save normally removes store entries that the map lacks. After a failed read the map lacks them
// only because the run never saw them, so removing them would destroy passwords. The outcome of
// the latest load therefore decides what the next save may remove, and the order of loads and
// saves in this test matters.
TEST_F(SettingsFile, SaveAfterAnUnreadableStoreKeepsTheEntriesItNeverSaw) {
  store.entries = {{"unseen@x.com", "u"}, {"a@x.com", "old"}};
  store.refuse_read = true;
  SettingsRecord record = load();
  EXPECT_TRUE(record.saved_passwords.empty());

  // The store comes back before the next save: entries the run never knew
  // about stay, the map's entries are written.
  store.refuse_read = false;
  save({"a@x.com"}, "a@x.com", {{"a@x.com", "new"}});
  EXPECT_EQ(store.entries, (Passwords{{"unseen@x.com", "u"}, {"a@x.com", "new"}}));

  // Once a load has seen the store, the map is the whole truth again.
  load();
  save({}, "", {});
  EXPECT_TRUE(store.entries.empty());
}

TEST_F(SettingsFile, LegacyPasswordsJoinTheStoredOnesAndWin) {
  write_file(config,
             "[passwords]\n"
             "(shared@x.com) = from-file\n"
             "file-only@x.com = f%(p)s%\n"
             "empty@x.com =\n"
             "'' = no-account\n");
  store.entries = {{"shared@x.com", "from-store"}, {"store-only@x.com", "s"}};
  EXPECT_EQ(load().saved_passwords, (Passwords{{"shared@x.com", "from-file"},
                                               {"file-only@x.com", "f%(p)s%"},
                                               {"store-only@x.com", "s"}}));
}

// Compares the whole text, so key order, spacing and blank lines are all fixed. The last two of
// the seven names are cut off, and the password appears only in the store while its section stays
// empty.
TEST_F(SettingsFile, SaveWritesTheExactLayoutWithTheFirstFiveNames) {
  std::vector<std::string> seven = {"a1@x.com", "a2@x.com", "a3@x.com", "a4@x.com",
                                    "a5@x.com", "a6@x.com", "a7@x.com"};
  save_config(config, store, log, seven, "e@x.com", 1029, "1600x1200", false, "10.0.0.1", "7000", "36",
              {{"e@x.com", "secret-pw"}});
  EXPECT_EQ(read_file(config),
            "[recent]\n"
            "characters = a1@x.com;a2@x.com;a3@x.com;a4@x.com;a5@x.com\n"
            "email = e@x.com\n"
            "\n"
            "[options]\n"
            "mask = 1029\n"
            "resolution = 1600x1200\n"
            "server_host = 10.0.0.1\n"
            "server_port = 7000\n"
            "protocol = 36\n"
            "windowed = False\n"
            "download_limit = 0\n"
            "\n"
            "[passwords]\n"
            "\n");
  EXPECT_EQ(store.entries, (Passwords{{"e@x.com", "secret-pw"}}));

  // Empty values still get their keys, each with the space after the equals sign.
  save_config(config, store, log, {}, "", 0, "800x600", true, "", "", "", {});
  EXPECT_EQ(read_file(config),
            "[recent]\ncharacters = \nemail = \n\n"
            "[options]\nmask = 0\nresolution = 800x600\nserver_host = \nserver_port = \nprotocol = \nwindowed = True\n"
            "download_limit = 0\n\n"
            "[passwords]\n\n");
  EXPECT_FALSE(std::filesystem::exists(log));
}

// Percent signs must survive without escaping or expansion, in the file as well as in the store.
// Host and port are written but come back as the defaults, while the protocol comes back as saved.
TEST_F(SettingsFile, SavedValuesReadBackUnchanged) {
  save_config(config, store, log, {"100%@x.com", "%(home)s@x.com", "b@y.com"}, "50%off@x.com", 262145, "1600x1000",
              false, "elsewhere.example.org", "1", "37", {{"100%@x.com", "p%%w%(x)s%"}});
  SettingsRecord record = load();
  EXPECT_EQ(record.recent, (std::vector<std::string>{"100%@x.com", "%(home)s@x.com", "b@y.com"}));
  EXPECT_EQ(record.recent_email, "50%off@x.com");
  EXPECT_EQ(record.option_mask, 262145);
  EXPECT_EQ(record.resolution, "1600x1000");
  EXPECT_FALSE(record.windowed);
  EXPECT_EQ(record.server_host, DEFAULT_SERVER_HOST);
  EXPECT_EQ(record.server_port, "52000");
  EXPECT_EQ(record.protocol, "37");
  EXPECT_EQ(record.saved_passwords, (Passwords{{"100%@x.com", "p%%w%(x)s%"}}));
}

// The download limit is written in MB/s as the player typed it and reads
// back exactly; a file without it has none.
TEST_F(SettingsFile, TheDownloadLimitReadsBackExactly) {
  for (const std::uint32_t limit : {0u, 2500u, 125u, 10000u, 999999999u}) {
    save_config(config, store, log, {}, "", 0, "800x600", true, "h", "1", "35", {}, limit);
    // The expected text comes from download_limit_text, so this pins that the file uses that
    // function's format, and the load below pins that the format loses nothing.
    EXPECT_NE(read_file(config).find("download_limit = " + download_limit_text(limit) + "\n"), std::string::npos);
    EXPECT_EQ(load().download_limit, limit);
  }
  write_file(config, "[options]\nwindowed = True\n");
  EXPECT_EQ(load().download_limit, 0u);
  EXPECT_FALSE(std::filesystem::exists(log));
}

// Names from the account service and typed texts may carry white space at
// their ends; the file holds them as they read back, and saving still works.
TEST_F(SettingsFile, SaveWritesValuesAsTheyReadBack) {
  // The last protocol text is split into two literals because a hex escape takes in all hex digits
  // that follow: joined, the 3 and the 8 would become part of the escape. Two of the white space
  // characters lie outside ASCII, so trimming only ASCII blanks would not pass.
  save_config(config, store, log, {" a@x.com", "b@y.com\xC2\xA0"}, " e@x.com\t", 5, "800x600 ", true, " h ", "1 ",
              "\xE3\x80\x80" "38", {});
  EXPECT_EQ(read_file(config),
            "[recent]\ncharacters = a@x.com;b@y.com\nemail = e@x.com\n\n"
            "[options]\nmask = 5\nresolution = 800x600\nserver_host = h\nserver_port = 1\nprotocol = 38\n"
            "windowed = True\ndownload_limit = 0\n\n"
            "[passwords]\n\n");
  SettingsRecord record = load();
  EXPECT_EQ(record.recent, (std::vector<std::string>{"a@x.com", "b@y.com"}));
  EXPECT_EQ(record.recent_email, "e@x.com");
  EXPECT_EQ(record.protocol, "38");
  EXPECT_FALSE(std::filesystem::exists(log));
}

// The record carries the passwords across: load joins them into saved_passwords, and save puts
// that map into the store and leaves the file's section empty. The last load then finds them in
// the store alone.
TEST_F(SettingsFile, SaveMovesLegacyPasswordsOutOfTheFile) {
  write_file(config, "[recent]\nemail = a@x.com\n[passwords]\na@x.com = legacy-a\n(b@x.com) = legacy-b\n");
  SettingsRecord record = load();
  save(record.recent, record.recent_email, record.saved_passwords);

  IniDocument written = parse_ini(read_file(config));
  ASSERT_NE(written.find("passwords"), nullptr);
  EXPECT_TRUE(written.find("passwords")->entries.empty());
  EXPECT_EQ(read_file(config).find("legacy"), std::string::npos);
  EXPECT_EQ(store.entries, (Passwords{{"a@x.com", "legacy-a"}, {"b@x.com", "legacy-b"}}));
  EXPECT_EQ(load().saved_passwords, store.entries);
}

TEST_F(SettingsFile, SaveMakesTheStoreEqualToTheMap) {
  store.entries = {{"gone@x.com", "old"}, {"keep@x.com", "old"}, {"blank@x.com", "old"}};
  save({}, "", {{" (keep@x.com) ", "new"}, {"blank@x.com", ""}, {"''", "no-account"}, {"added@x.com", "a"}});
  EXPECT_EQ(store.entries, (Passwords{{"keep@x.com", "new"}, {"added@x.com", "a"}}));
}

// A store that fails costs only its own passwords. Settings and legacy passwords from the file
// still load, and the failure leaves one entry in the log.
TEST_F(SettingsFile, StoreThatCannotBeReadStillGivesTheSettings) {
  write_file(config, "[recent]\nemail = a@x.com\n[options]\nmask = 3\n[passwords]\nlegacy@x.com = l\n");
  store.entries = {{"stored@x.com", "s"}};
  store.refuse_read = true;
  SettingsRecord record = load();
  EXPECT_EQ(record.recent_email, "a@x.com");
  EXPECT_EQ(record.option_mask, 3);
  EXPECT_EQ(record.saved_passwords, (Passwords{{"legacy@x.com", "l"}}));
  EXPECT_EQ(log_entries().size(), 1u);
}

// By the time the store refuses, the new file is already in place, so the save reports the trouble
// in the log instead of throwing. Two passwords are waiting, yet one entry is expected. Both begin
// with "Pw-", so one search of each file finds either.
TEST_F(SettingsFile, StoreThatRefusesStillGetsTheFileWrittenAndLogsOnceWithoutPasswords) {
  write_file(config, "[recent]\nemail = old@x.com\n");
  store.refuse_write = true;
  EXPECT_NO_THROW(save({"a@x.com"}, "a@x.com", {{"a@x.com", "Pw-One-1"}, {"b@x.com", "Pw-Two-2"}}));
  EXPECT_EQ(load().recent_email, "a@x.com");
  auto entries = log_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("refused to save a password"), std::string::npos) << entries[0];
  EXPECT_EQ(read_file(log).find("Pw-"), std::string::npos);
  EXPECT_EQ(read_file(config).find("Pw-"), std::string::npos);

  std::filesystem::remove(log);
  // Writes are still refused, so now the store refuses both kinds of call. The changed email shows
  // that this second save reached the file as well.
  store.refuse_read = true;
  EXPECT_NO_THROW(save({"a@x.com"}, "b@x.com", {{"a@x.com", "Pw-One-1"}}));
  EXPECT_EQ(load().recent_email, "b@x.com");
  EXPECT_EQ(log_entries().size(), 2u);  // one for the save, one for the load
}

#ifndef _WIN32
// Lowers the largest file this process may write, as a full disk would.
class FileSizeLimit {
 public:
  // The signal has to be ignored before the limit drops: by default SIGXFSZ ends the process,
  // while an ignored one lets the write fail with an error that the code under test can handle.
  // Only the soft limit is lowered, because a process without privileges could not raise the hard
  // one again.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }
  // A copy would put the old limit back when it is destroyed, ending the restriction while the
  // first object still relies on it.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(SettingsFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string old_content = "[recent]\nemail = old@x.com\n";
  write_file(config, old_content);
  store.entries = {{"kept@x.com", "k"}};
  {
    // The old file is 27 bytes long, so it has to be written before a limit of 16 applies. The
    // block lifts the limit again before the checks, whose failure reports may themselves go to a
    // file.
    FileSizeLimit limit(16);
    EXPECT_THROW(save({"new@x.com"}, "new@x.com", {}), Error);
  }
  EXPECT_EQ(read_file(config), old_content);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{".tallemor_launcher.ini"});
  // The store follows the file: nothing changed there either.
  EXPECT_EQ(store.entries, (Passwords{{"kept@x.com", "k"}}));
  EXPECT_EQ(store.calls, 0);
}
#endif

TEST_F(SettingsFile, FileThatCannotBeReplacedFailsTheSave) {
  // A folder in the file's place can't be renamed over, even by root.
  write_file(config / "inside", "x");
  EXPECT_THROW(save({}, "a@x.com", {}), Error);
  EXPECT_EQ(read_file(config / "inside"), "x");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{".tallemor_launcher.ini"});

  // A save does not create the folder it is pointed at. It fails there too, and again before the
  // store is used.
  EXPECT_THROW(save_config(dir / "missing" / "settings.ini", store, log, {}, "", 0, "800x600", true, "", "", "", {}),
               Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_EQ(store.calls, 0);
}

// Written as it stands, the line break would turn the rest of the email into a section header of
// its own. The value is refused before the old file is replaced.
TEST_F(SettingsFile, ValueThatCannotBeWrittenFailsTheSaveAndKeepsTheOldFile) {
  write_file(config, "[recent]\nemail = old@x.com\n");
  EXPECT_THROW(save({}, "a@x.com\n[options]", {}), IniFormatError);
  EXPECT_EQ(read_file(config), "[recent]\nemail = old@x.com\n");
}

#ifndef _WIN32
// Renaming a new file over the link would replace the link itself and leave its target stale, so
// the save has to work on the target. The link's path is relative to the folder that holds the
// link. The last check finds no temporary file beside the target.
TEST_F(SettingsFile, LinkedSettingsFileIsRewrittenWhereItPoints) {
  std::filesystem::create_directory(dir / "dotfiles");
  write_file(dir / "dotfiles" / "launcher.ini", "[recent]\n");
  std::filesystem::create_symlink("dotfiles/launcher.ini", config);
  save({}, "linked@x.com", {});
  EXPECT_TRUE(std::filesystem::is_symlink(config));
  EXPECT_EQ(load().recent_email, "linked@x.com");
  EXPECT_EQ(files_in(dir / "dotfiles"), std::vector<std::string>{"launcher.ini"});
}
#endif

// Returns the folder so that a member initialiser can create it and store its path in one step.
std::filesystem::path made_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  return folder;
}

// The argument-free forms use the home directory and the process store.
class DefaultLocations : public ::testing::Test {
 protected:
  // The raw pointer is taken before the move, since the process then owns the store and the test
  // only looks into it. The store that was in place before is kept for TearDown.
  void SetUp() override {
    auto store = std::make_unique<MemoryCredentialStore>();
    store_ = store.get();
    old_store_ = replace_default_credential_store(std::move(store));
  }
  // Puts the earlier store back. The test's own store comes back as the result and is destroyed at
  // once, so store_ must not be used after this.
  void TearDown() override { replace_default_credential_store(std::move(old_store_)); }

  TempDir scratch_;
  // Profile folders often carry non-ASCII letters.
  std::filesystem::path home_ = made_folder(scratch_ / path_from_utf8("Users/Ren\xC3\xA9" "e \xC3\x98stergaard"));
  // Declared after home_ because its initialiser reads that path, and the folder should exist by
  // the time the variable names it.
  testing::ScopedEnv home_variable_{testing::HOME_VARIABLE, path_to_utf8(home_)};
  MemoryCredentialStore* store_ = nullptr;

 private:
  std::unique_ptr<CredentialStore> old_store_;
};

#ifndef _WIN32
// With HOME unset, the path has to come from the user's account entry. Only the path is compared,
// so nothing is read or written in the real home folder.
TEST(HomeDirectory, WithoutHomeVariableTheAccountsHomeHoldsTheSettings) {
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  testing::ScopedEnv no_home{"HOME", std::nullopt};
  EXPECT_EQ(CONFIG_PATH(), std::filesystem::path(account->pw_dir) / ".tallemor_launcher.ini");
}
#endif

TEST_F(DefaultLocations, SaveAndLoadUseTheHomeFolderAndTheProcessStore) {
  // These two checks come before the save because the calls below take no path or store: the file
  // and the passwords go wherever these two functions point.
  EXPECT_EQ(CONFIG_PATH(), home_ / ".tallemor_launcher.ini");
  EXPECT_EQ(&default_credential_store(), store_);
  save_config({"a@x.com"}, "a@x.com", 64, "1600x1200", false, "h", "1", "35", {{"a@x.com", "pw"}});
  EXPECT_TRUE(std::filesystem::exists(home_ / ".tallemor_launcher.ini"));
  EXPECT_EQ(store_->entries, (Passwords{{"a@x.com", "pw"}}));

  SettingsRecord record = load_config();
  EXPECT_EQ(record.recent, std::vector<std::string>{"a@x.com"});
  EXPECT_EQ(record.option_mask, 64);
  EXPECT_EQ(record.resolution, "1600x1200");
  EXPECT_EQ(record.saved_passwords, (Passwords{{"a@x.com", "pw"}}));
}

}  // namespace
}  // namespace tallemor
