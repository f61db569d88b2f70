/*
 * Checks how the text of a launcher.properties file becomes a map, and which file on disk supplies
 * that text. The parameterised cases hand strings straight to parse_properties_text and touch no
 * disk. The tests with a temporary Game/Launcher tree go through _updater_config_path, which picks
 * a file, and _load_launcher_properties, which reads and parses the pick. They add files step by
 * step and ask again after a write, so the order of the writes is part of what they check.
 */
#include "errors.h"
#include "properties.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "text.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

using testing::TempDir;
using testing::write_file;

struct ParseCase {
  // Also becomes the last part of the test's name, so it has to be unique in the suite and hold
  // nothing but letters, digits and underscores.
  const char* name;
  std::string text;
  Properties expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class PropertiesText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PropertiesText, ParsesToTheExpectedMap) {
  // Whole maps are compared, so a surplus key fails the case as much as a wrong value does.
  EXPECT_EQ(parse_properties_text(GetParam().text), GetParam().expected);
}

// The texts are C++ literals, so two backslashes here are one in the parsed text. For example
// "v=\\\\n" reaches the parser as v=, two backslashes and n. The pair becomes one backslash and
// the n stays a letter, which gives the two characters written "\\n" and no line feed.
INSTANTIATE_TEST_SUITE_P(
    Dialect, PropertiesText,
    ::testing::Values(
        ParseCase{"BareWordIsKeyWithEmptyValue", "gameDirectory", {{"gameDirectory", ""}}},
        ParseCase{"EscapedColonLosesItsBackslash", "url=https\\://host/a", {{"url", "https://host/a"}}},
        ParseCase{"DoubledBackslashesAndSpacesAroundEquals", "path = C:\\\\Games\\\\x ", {{"path", "C:\\Games\\x"}}},
        ParseCase{"KeyKeepsItsBackslashes", "a\\qb=1", {{"a\\qb", "1"}}},
        ParseCase{"EqualsWinsOverAnEarlierColon", "a:b=c", {{"a:b", "c"}}},
        ParseCase{"ColonSplitsWithoutEquals", "  key :  value  ", {{"key", "value"}}},
        ParseCase{"OnlyTheFirstEqualsSplits", "k=a=b:c", {{"k", "a=b:c"}}},
        ParseCase{"TrailingBackslashStays", "v=end\\", {{"v", "end\\"}}},
        ParseCase{"UnknownEscapeKeepsBackslashAndLetter", "v=x\\qy\\u0041", {{"v", "x\\qy\\u0041"}}},
        ParseCase{"ControlEscapes", "v=a\\nb\\tc\\rd", {{"v", "a\nb\tc\rd"}}},
        // A Windows folder pasted into a path key keeps its backslashes
        // before n, t and r; other escapes and other keys are unchanged.
        ParseCase{"PathKeysKeepBackslashBeforeControlLetters",
                  "gameDirectory=C:\\Games\\new\\tools\\run\n"
                  "launchCommand=D:\\neu\\qorvex.exe\n"
                  "wineCommand=/opt/\\twine\n"
                  "winePrefix=E:\\\\rooms\\\\x\\:y\n"
                  "versionFileUrl=a\\nb",
                  {{"gameDirectory", "C:\\Games\\new\\tools\\run"},
                   {"launchCommand", "D:\\neu\\qorvex.exe"},
                   {"wineCommand", "/opt/\\twine"},
                   {"winePrefix", "E:\\rooms\\x:y"},
                   {"versionFileUrl", "a\nb"}}},
        ParseCase{"PunctuationEscapes", "v=\\#\\!\\=\\:", {{"v", "#!=:"}}},
        ParseCase{"EscapedBackslashDoesNotEscapeTheNextLetter", "v=\\\\n", {{"v", "\\n"}}},
        ParseCase{"EscapedWhiteSpaceIsTrimmedAfterUnescaping", "v = \\t", {{"v", ""}}},
        ParseCase{"BackslashBeforeSpaceStays", "k = \\ spaced \\", {{"k", "\\ spaced \\"}}},
        ParseCase{"EmptyKeyAndEmptyValue", "=value\nk=", {{"", "value"}, {"k", ""}}},
        ParseCase{"CommentsAfterLeadingWhiteSpace", "  # a=1\n\t! b=2\n#c\n!d:e\n\n   \n", {}},
        ParseCase{"HashInsideAValueIsKept", "k=a#b!c", {{"k", "a#b!c"}}},
        ParseCase{"UnicodeWhiteSpaceIsTrimmed", "\xC2\xA0name\xC2\xA0=\xE3\x80\x80\xC3\x84rger\xC2\xA0",
                  {{"name", "\xC3\x84rger"}}},
        ParseCase{"EveryLineEndingSplits", "a=1\r\nb=2\rc=3\nd=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        ParseCase{"LaterKeyWins", "k=1\nother=x\nk=2", {{"k", "2"}, {"other", "x"}}},
        ParseCase{"KeysAreCaseSensitive", "Key=1\nkey=2", {{"Key", "1"}, {"key", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

class PropertiesFile : public ::testing::Test {
 protected:
  TempDir dir;
  // Initialised from dir, so it must be declared after it. The two levels leave a parent folder
  // that can hold its own file and still lies inside the temporary folder.
  std::filesystem::path base = dir / "Game" / "Launcher";
  void SetUp() override { std::filesystem::create_directories(base); }
};

TEST_F(PropertiesFile, NoFileGivesNothingAndAnEmptyMap) {
  EXPECT_EQ(_updater_config_path(base), std::nullopt);
  EXPECT_TRUE(_load_launcher_properties(base).empty());
}

TEST_F(PropertiesFile, BaseDirectoryFileWinsOverTheParentsOne) {
  // With no file in base yet, the parent's one has to be found. Its second key is there to show
  // later whether the two files get merged.
  write_file(dir / "Game" / "launcher.properties", "gameDirectory=/from/parent\nonlyParent=1\n");
  EXPECT_EQ(_updater_config_path(base), dir / "Game" / "launcher.properties");
  EXPECT_EQ(_load_launcher_properties(base), (Properties{{"gameDirectory", "/from/parent"}, {"onlyParent", "1"}}));

  write_file(base / "launcher.properties", "gameDirectory=/from/base\n");
  EXPECT_EQ(_updater_config_path(base), base / "launcher.properties");
  // onlyParent is gone: the chosen file stands alone and nothing is filled in from the parent's.
  EXPECT_EQ(_load_launcher_properties(base), (Properties{{"gameDirectory", "/from/base"}}));

  // A trailing separator names the same folder.
  EXPECT_EQ(_updater_config_path(base / ""), base / "launcher.properties");
}

#ifndef _WIN32
TEST_F(PropertiesFile, APlayersOwnFileServesWhenTheInstallationHasNone) {
  const auto home = dir / "home";
  testing::ScopedEnv home_variable{"HOME", path_to_utf8(home)};
  const auto per_user = home / ".config" / "tallemor-launcher" / "launcher.properties";
  const auto under_config_home = dir / "config" / "tallemor-launcher" / "launcher.properties";
  // Both per-user files exist from the start, so XDG_CONFIG_HOME alone decides between them in the
  // blocks below.
  write_file(per_user, "gameDirectory=~/Games/Tallemor\n");
  write_file(under_config_home, "gameDirectory=/from/config/home\n");
  {
    testing::ScopedEnv unset{"XDG_CONFIG_HOME", std::nullopt};
    EXPECT_EQ(_updater_config_path(base), per_user);
    // The "~" comes back as written, since loading parses the text but expands no paths.
    EXPECT_EQ(_load_launcher_properties(base), (Properties{{"gameDirectory", "~/Games/Tallemor"}}));
  }
  {
    testing::ScopedEnv named{"XDG_CONFIG_HOME", path_to_utf8(dir / "config")};
    EXPECT_EQ(_updater_config_path(base), under_config_home);
    // A relative value doesn't count, as the base directory rules say.
    testing::ScopedEnv relative{"XDG_CONFIG_HOME", "config"};
    EXPECT_EQ(_updater_config_path(base), per_user);
  }
  // The installation's own file always wins.
  write_file(dir / "Game" / "launcher.properties", "gameDirectory=/from/parent\n");
  // Both per-user files are still there, so this shows that they are considered after the
  // installation's folders.
  EXPECT_EQ(_updater_config_path(base), dir / "Game" / "launcher.properties");
}
#endif

TEST_F(PropertiesFile, ByteOrderMarkIsNotPartOfTheFirstKey) {
  // If the three mark bytes stayed, the first key would not equal "gameDirectory" and a lookup
  // would miss it. The CRLF endings must likewise leave no carriage return in the values.
  write_file(base / "launcher.properties", "\xEF\xBB\xBFgameDirectory=/games\r\nlaunchCommand=x\r\n");
  EXPECT_EQ(_load_launcher_properties(base), (Properties{{"gameDirectory", "/games"}, {"launchCommand", "x"}}));
}

TEST_F(PropertiesFile, InvalidUtf8ReachesTheCallerNamingTheFile) {
  // In UTF-8 the byte E9 opens a three-byte sequence, and the line feed after it can't continue
  // one. The valid first line doesn't save the file.
  write_file(base / "launcher.properties", "gameDirectory=/games\nname=caf\xE9\n");
  try {
    _load_launcher_properties(base);
    // Reached when nothing was thrown. The try block is used in place of EXPECT_THROW because the
    // message has to be examined too.
    FAIL() << "no exception";
  } catch (const InvalidUtf8Error& error) {
    EXPECT_NE(std::string(error.what()).find(path_to_utf8(base / "launcher.properties")), std::string::npos)
        << error.what();
  }
}

TEST_F(PropertiesFile, UnreadableFileGivesAnEmptyMap) {
  // A folder in the file's place can't be read, whatever the user's rights.
  std::filesystem::create_directory(base / "launcher.properties");
  // A readable file in the parent shows that the search stops at the first name that exists, even
  // if that one can't be read.
  write_file(dir / "Game" / "launcher.properties", "gameDirectory=/not/this/one\n");
  EXPECT_EQ(_updater_config_path(base), base / "launcher.properties");
  EXPECT_TRUE(_load_launcher_properties(base).empty());
  // The parser itself throws, so it is the loader that turns a read error into an empty map. It
  // lets InvalidUtf8Error through, as the test above shows.
  EXPECT_THROW(_parse_launcher_properties(base / "launcher.properties"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tallemor
