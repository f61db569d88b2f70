/*
 * Pins how single arguments are quoted and how a program and its arguments are joined into one
 * Windows command line.
 */
#include "errors.h"
#include "windows_command_line.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

TEST(WindowsCommandLine, QuotesEachArgumentForTheRuntimeParser) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  // An empty argument, a space, a tab or a quote brings quotes; backslashes alone don't.
  const Case cases[] = {
      {"plain", "plain"},
      {"C:\\Games\\x", "C:\\Games\\x"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "\"a\\\"b\""},
      // Backslashes are doubled only where a quote follows them.
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"trail\\\\ ", "\"trail\\\\ \""},
      {"end\\\\", "end\\\\"},
      {"\\\"", "\"\\\\\\\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
  }
}

TEST(WindowsCommandLine, ProgramInPlainQuotesThenTheArguments) {
  // The last argument is quoted for its inner quote, so its final backslash is doubled before the
  // closing one.
  EXPECT_EQ(windows_command_line({"C:\\Program Files\\Game\\qorvex.exe", "-u", "Sir Lance", "-p", "a\"b\\"}),
            "\"C:\\Program Files\\Game\\qorvex.exe\" -u \"Sir Lance\" -p \"a\\\"b\\\\\"");
  // Plain quotes around the program leave no way to escape a quote inside its path.
  EXPECT_THROW(windows_command_line({"C:\\bad\"name.exe"}), ClientStartError);
}

}  // namespace
}  // namespace tallemor
