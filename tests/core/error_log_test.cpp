/*
 * Checks how crash entries are written and worded. _append_error_log_to tries the given file, then
 * the player's own folder, and returns the path it wrote to, or an empty one. crash_text takes
 * that result together with the usual path to decide how the message names the log, while
 * current_failure_report supplies a text for the exception being handled. The tests point the
 * player's folder into a temporary directory through the environment.
 */
#include "error_log.h"
#include "errors.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "text.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

using testing::read_file;
using testing::TempDir;

// White space at the end of an entry is cut before the newline is added, while line breaks inside
// it stay. The byte FF cannot occur in UTF-8 and is written as U+FFFD, the bytes EF BF BD.
TEST(ErrorLog, CreatesTheFileAndEndsEveryEntryWithOneNewline) {
  TempDir dir;
  auto log = dir / "launcher_error.log";
  _append_error_log_to(log, "first entry\n\n  \n");
  _append_error_log_to(log, "second\nline two  ");
  _append_error_log_to(log, "bad byte \xFF here");
  EXPECT_EQ(read_file(log), "first entry\nsecond\nline two\nbad byte \xEF\xBF\xBD here\n");
}

// A launcher folder that takes no new file (under Program Files, a read-only
// copy): the entry goes to the player's own folder for such files, and the
// crash box names that file.
TEST(ErrorLog, UnwritableFolderSendsTheEntryToThePlayersOwnFolder) {
  TempDir dir;
  // A regular file in place of the folder refuses the log even to root.
  testing::write_file(dir / "not-a-folder", "x");
  const auto log = dir / "not-a-folder" / "launcher_error.log";
#ifdef _WIN32
  testing::ScopedEnv own_folder("LOCALAPPDATA", path_to_utf8(dir / "local"));
  const auto elsewhere = dir / "local" / "Tallemor Launcher" / "launcher_error.log";
#else
  testing::ScopedEnv own_folder("XDG_STATE_HOME", path_to_utf8(dir / "state"));
  const auto elsewhere = dir / "state" / "tallemor-launcher" / "launcher_error.log";
#endif

  EXPECT_EQ(_append_error_log_to(log, "first"), elsewhere);
  // The second call goes through the same fallback and appends, so both entries end up in one
  // file.
  EXPECT_EQ(_append_error_log_to(log, "second"), elsewhere);

  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(read_file(elsewhere), "first\nsecond\n");
  // The full path is shown when the entry went elsewhere, and the bare file name when it went to
  // the usual place.
  EXPECT_EQ(crash_text(elsewhere, log), "Launcher crashed. See " + path_to_utf8(elsewhere) + ".");
  EXPECT_EQ(crash_text(log, log), "Launcher crashed. See launcher_error.log.");
}

TEST(ErrorLog, EntryThatCanGoNowhereIsDroppedSilently) {
  TempDir dir;
  testing::write_file(dir / "not-a-folder", "x");
#ifdef _WIN32
  testing::ScopedEnv own_folder("LOCALAPPDATA", path_to_utf8(dir / "not-a-folder"));
#else
  testing::ScopedEnv own_folder("XDG_STATE_HOME", path_to_utf8(dir / "not-a-folder"));
#endif
  // A value that differs from the expected empty path, so the check below cannot pass unless the
  // call assigned its result.
  std::filesystem::path written{"unchanged"};
  EXPECT_NO_THROW(written = _append_error_log_to(dir / "not-a-folder" / "launcher_error.log", "lost"));
  EXPECT_EQ(written, std::filesystem::path());
}

TEST(ErrorLog, ReportNamesTypeMessageAndWhereItWasRaised) {
  std::string report;
  try {
    throw AccountServiceError("API returned invalid JSON.");
  } catch (...) {
    // Takes no argument, so it has to be called inside the catch block, while the exception is
    // still the current one.
    report = current_failure_report();
  }
  EXPECT_NE(report.find("tallemor::AccountServiceError: API returned invalid JSON.\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Stack trace"), std::string::npos) << report;

  try {
    throw std::out_of_range("index 7");
  } catch (...) {
    report = current_failure_report();
  }
  // rfind with position 0 matches at the very start alone, so the report must begin with the
  // readable type name and the message.
  EXPECT_EQ(report.rfind("std::out_of_range: index 7\n", 0), 0u) << report;
}

}  // namespace
}  // namespace tallemor
