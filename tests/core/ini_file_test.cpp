/*
 * Checks a reader and a writer for one strict INI dialect. parse_ini turns UTF-8 text into an
 * IniDocument that keeps sections and entries in order, or throws with the line number;
 * read_ini_file does the same for a file. format_ini goes the other way and refuses a document
 * that the reader would reject or change. flatten turns documents into plain lists of strings,
 * which is how the tests compare what was read.
 */
#include "ini_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

using testing::TempDir;
using Entries = std::vector<std::pair<std::string, std::string>>;

// A compact view of a document: "[name]" followed by its "key|value" entries.
std::vector<std::string> flatten(const IniDocument& document) {
  // The "|" is put between key and value without escaping, which is enough for the texts used
  // here. A section without entries still gives its "[name]" line.
  std::vector<std::string> out;
  for (const auto& section : document.sections) {
    out.push_back("[" + section.name + "]");
    for (const auto& [key, value] : section.entries) out.push_back(key + "|" + value);
  }
  return out;
}

struct AcceptedCase {
  const char* what;
  std::string text;
  std::vector<std::string> expected;
};

// Whichever of "=" and ":" comes first ends the key, so "k = a:b=c" has the value "a:b=c". A "#"
// or ";" makes a comment only at the start of a line, and "[k] = v" is an entry because the line
// does not end with the bracket.
TEST(IniReader, AcceptsTheDialect) {
  const std::vector<AcceptedCase> cases = {
      {"empty text", "", {}},
      {"both separators, trimmed", "[s]\n  a = 1  \nb:2\n c :  three words \n", {"[s]", "a|1", "b|2", "c|three words"}},
      {"first separator wins (colon)", "[s]\nurl: http://h:1/x=y\n", {"[s]", "url|http://h:1/x=y"}},
      {"first separator wins (equals)", "[s]\nk = a:b=c\n", {"[s]", "k|a:b=c"}},
      {"empty values", "[s]\nk =\nj:\n", {"[s]", "k|", "j|"}},
      {"comments and blank lines", "# top\n; also\n\n[s]\n   # indented\n\t; tab\n \t \nk = v # not a comment\n",
       {"[s]", "k|v # not a comment"}},
      {"percent signs untouched", "[s]\np = 100%%(home)s%\n", {"[s]", "p|100%%(home)s%"}},
      {"keys are case-sensitive", "[s]\nMask = 1\nmask = 2\n", {"[s]", "Mask|1", "mask|2"}},
      {"section and key order kept", "[b]\nz=1\ny=2\n[a]\nx=3\n", {"[b]", "z|1", "y|2", "[a]", "x|3"}},
      {"empty sections", "[a]\n[b]\n", {"[a]", "[b]"}},
      {"sections are case-sensitive", "[s]\n[S]\n", {"[s]", "[S]"}},
      {"section name kept as written", "  [ a b ]  \n", {"[ a b ]"}},
      {"CRLF and lone CR line ends", "[s]\r\na = 1\r\nb = 2\rc = 3", {"[s]", "a|1", "b|2", "c|3"}},
      {"Unicode white space trimmed", "[s]\n\xC2\xA0k\xE3\x80\x80=\xC2\xA0 v\xC3\xA9 \xC2\xA0\n", {"[s]", "k|v\xC3\xA9"}},
      {"brackets inside an entry", "[s]\n[k] = v\n", {"[s]", "[k]|v"}},
  };
  for (const auto& c : cases) {
    // Whole lists are compared, so an additional entry or a changed order fails as well.
    EXPECT_EQ(flatten(parse_ini(c.text)), c.expected) << c.what;
  }
}

struct RejectedCase {
  const char* what;
  std::string text;
  // A piece that must occur in the error text, so the rest of the wording can change without
  // breaking the table.
  std::string message_part;
};

TEST(IniReader, RejectsBrokenTextNamingTheLine) {
  const std::vector<RejectedCase> cases = {
      {"entry before the first section", "# c\n\nk = v\n[s]\n", "settings.ini, line 3: an entry before the first section"},
      {"line without separator", "[s]\nk = v\njust words\n", "line 3: a line in section [s] with neither"},
      {"duplicate section", "[s]\n[t]\na=1\n[s]\n", "line 4: section [s] occurs twice"},
      {"duplicate key", "[s]\nk = 1\nk: 2\n", "line 3: key \"k\" occurs twice in section [s]"},
      {"duplicate key after trimming", "[s]\nk = 1\n  k   = 2\n", "line 3: key \"k\" occurs twice"},
      {"empty key", "[s]\n = v\n", "line 2: an entry without a key"},
      {"empty section name", "[]\n", "line 1: a section header without a name"},
      {"line numbers count CRLF once", "[s]\r\na=1\r\n\r\nbad\r\n", "line 4:"},
  };
  for (const auto& c : cases) {
    try {
      // The second argument is the name put in front of the line number in messages.
      parse_ini(c.text, "settings.ini");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const IniFormatError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << c.what << ": " << error.what();
    }
  }
}

// The three texts fail for different reasons: an entry before any section, a line without a
// separator and an empty key. The message may give the line number, the section and the reason,
// but not the text.
TEST(IniReader, MessagesNeverQuoteTheRejectedLine) {
  // A rejected line may be a password someone typed into the file.
  for (std::string text : {"hunter2secret\n", "[passwords]\nhunter2secret\n", "[passwords]\n = hunter2secret\n"}) {
    try {
      parse_ini(text, "settings.ini");
      ADD_FAILURE() << text;
    } catch (const IniFormatError& error) {
      EXPECT_EQ(std::string(error.what()).find("hunter2secret"), std::string::npos) << error.what();
    }
  }
}

TEST(IniReader, TextThatIsNotUtf8IsRejected) {
  // E9 would open a sequence of three bytes in UTF-8, but a line break follows it, so the text is
  // refused instead of being read as Latin-1.
  EXPECT_THROW(parse_ini("[s]\nk = caf\xE9\n"), InvalidUtf8Error);
}

// A blank line follows each section, the last and the empty one included, and an empty value still
// gets the space after its "=".
TEST(IniWriter, LayoutIsExact) {
  IniDocument document;
  document.sections.push_back({"recent", Entries{{"characters", "a@x.com;b@y.com"}, {"email", ""}}});
  document.sections.push_back({"options", Entries{{"mask", "5"}, {"note", "50% = half: yes"}}});
  document.sections.push_back({"passwords", {}});
  EXPECT_EQ(format_ini(document),
            "[recent]\n"
            "characters = a@x.com;b@y.com\n"
            "email = \n"
            "\n"
            "[options]\n"
            "mask = 5\n"
            "note = 50% = half: yes\n"
            "\n"
            "[passwords]\n"
            "\n");
  // No sections means no text at all, not even a line break.
  EXPECT_EQ(format_ini(IniDocument{}), "");
}

// The values hold percent signs, separators and a leading "#". They need no escaping, because the
// reader splits at the first separator and looks for comments at the start of a line.
TEST(IniWriter, WrittenTextReadsBackTheSame) {
  IniDocument document;
  document.sections.push_back(
      {"s", Entries{{"percent", "%(x)s %% 100%"}, {"colon", "a:b=c"}, {"empty", ""}, {"utf8", "\xC3\xA9t\xC3\xA9"}}});
  document.sections.push_back({"t", Entries{{"k", "#not a comment"}}});
  EXPECT_EQ(flatten(parse_ini(format_ini(document))), flatten(document));
}

// The writer has no escapes, so it must refuse instead of altering. "one\ntwo" would come back as
// a value and a broken line, "a=b" as key "a", and " v" as "v". The no-break space is here because
// the reader trims Unicode white space too.
TEST(IniWriter, RefusesWhatWouldNotReadBack) {
  struct Case {
    const char* what;
    IniDocument document;
  };
  const std::vector<Case> cases = {
      {"line break in a value", {{{"s", Entries{{"k", "one\ntwo"}}}}}},
      {"carriage return in a value", {{{"s", Entries{{"k", "one\rtwo"}}}}}},
      {"empty key", {{{"s", Entries{{"", "v"}}}}}},
      {"key with a separator", {{{"s", Entries{{"a=b", "v"}}}}}},
      {"key with a colon", {{{"s", Entries{{"a:b", "v"}}}}}},
      {"key that reads as a comment", {{{"s", Entries{{"#k", "v"}}}}}},
      {"key with surrounding space", {{{"s", Entries{{" k", "v"}}}}}},
      {"empty section name", {{{"", {}}}}},
      {"line break in a section name", {{{"a\nb", {}}}}},
      {"value that is not UTF-8", {{{"s", Entries{{"k", "\xFF"}}}}}},
      // Found by fuzzing: the reader refuses repeats and trims values.
      {"repeated key", {{{"s", Entries{{"k", "1"}, {"k", "2"}}}}}},
      {"repeated section", {{{"s", Entries{{"a", "1"}}}, {"s", Entries{{"b", "2"}}}}}},
      {"value with leading space", {{{"s", Entries{{"k", " v"}}}}}},
      {"value with a trailing tab", {{{"s", Entries{{"k", "v\t"}}}}}},
      {"value ending in a no-break space", {{{"s", Entries{{"k", "v\xC2\xA0"}}}}}},
      {"value of white space only", {{{"s", Entries{{"k", " "}}}}}},
  };
  for (const auto& c : cases) {
    // Any exception type will do, since the cases fail for different reasons, bad UTF-8 among
    // them.
    EXPECT_ANY_THROW(format_ini(c.document)) << c.what;
  }
}

TEST(IniFile, ReadsAFileAndRejectsWhatCannotBeRead) {
  TempDir dir;
  testing::write_file(dir / "good.ini", "[s]\nk = v\n");
  EXPECT_EQ(flatten(read_ini_file(dir / "good.ini")), (std::vector<std::string>{"[s]", "k|v"}));

  // The file route must refuse bad UTF-8 with the same exception type as parse_ini.
  testing::write_file(dir / "latin1.ini", "[s]\nk = caf\xE9\n");
  EXPECT_THROW(read_ini_file(dir / "latin1.ini"), InvalidUtf8Error);

  EXPECT_THROW(read_ini_file(dir / "missing.ini"), Error);
  // A folder exists under its name and on some systems can even be opened, so it is tested apart
  // from the missing file.
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_THROW(read_ini_file(dir / "folder.ini"), Error);
}

}  // namespace
}  // namespace tallemor
