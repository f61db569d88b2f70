#include "error_log.h"
#include "errors.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

using testing::read_file;
using testing::TempDir;

TEST(ErrorLog, CreatesTheFileAndEndsEveryEntryWithOneNewline) {
  TempDir dir;
  auto log = dir / "launcher_error.log";
  _append_error_log_to(log, "first entry\n\n  \n");
  _append_error_log_to(log, "second\nline two  ");
  _append_error_log_to(log, "bad byte \xFF here");
  EXPECT_EQ(read_file(log), "first entry\nsecond\nline two\nbad byte \xEF\xBF\xBD here\n");
}

TEST(ErrorLog, UnwritableFolderDropsTheEntrySilently) {
  // A regular file in place of the folder refuses the log even to root.
  TempDir dir;
  testing::write_file(dir / "not-a-folder", "x");
  auto log = dir / "not-a-folder" / "launcher_error.log";
  EXPECT_NO_THROW(_append_error_log_to(log, "lost"));
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(ErrorLog, ReportNamesTypeMessageAndWhereItWasRaised) {
  std::string report;
  try {
    throw AccountServiceError("API returned invalid JSON.");
  } catch (...) {
    report = current_failure_report();
  }
  EXPECT_NE(report.find("tallemor::AccountServiceError: API returned invalid JSON.\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Stack trace"), std::string::npos) << report;

  try {
    throw std::out_of_range("index 7");
  } catch (...) {
    report = current_failure_report();
  }
  EXPECT_EQ(report.rfind("std::out_of_range: index 7\n", 0), 0u) << report;
}

}  // namespace
}  // namespace tallemor
