// The system's messages reach boxes and the log in UTF-8 on a Windows whose
// language is not English. Run in a French locale (in_french.sh).

#include "system_error_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "atomic_file.h"
#include "errors.h"
#include "temp_dir.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// "Accès refusé." in UTF-8 (in the code page it would be "Acc\xE8s refus\xE9.").
constexpr const char* ACCESS_DENIED = "Acc\xC3\xA8s refus\xC3\xA9.";

class SystemErrorTextInFrench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_FRENCH) << "not started through in_french.sh";
  }
};

TEST_F(SystemErrorTextInFrench, OwnErrorsCarryTheSystemsMessageInUtf8) {
  EXPECT_EQ(std::error_code(ERROR_ACCESS_DENIED, system_error_category()).message(), ACCESS_DENIED);
  // Still the same error to every check that asks what kind it is.
  EXPECT_EQ(std::error_code(ERROR_ACCESS_DENIED, system_error_category()), std::errc::permission_denied);
}

TEST_F(SystemErrorTextInFrench, LibraryFailuresAreToldInUtf8) {
  testing::TempDir scratch;
  testing::write_file(scratch / "folder" / "read-only.txt", "x");
  ASSERT_TRUE(SetFileAttributesW((scratch / "folder" / "read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    fs::remove(scratch / "folder" / "read-only.txt");
    FAIL() << "no failure";
  } catch (const fs::filesystem_error& failure) {
    const std::string text = failure_text(failure);
    EXPECT_THAT(text, HasSubstr(ACCESS_DENIED));
    EXPECT_THAT(text, HasSubstr("read-only.txt"));
  }
  SetFileAttributesW((scratch / "folder" / "read-only.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(SystemErrorTextInFrench, SettingsWriteFailuresAreToldInUtf8) {
  testing::TempDir scratch;
  fs::create_directories(scratch / "settings.ini" / "a folder");
  try {
    write_file_atomically(scratch / "settings.ini", "x");
    FAIL() << "no failure";
  } catch (const Error& failure) {
    EXPECT_THAT(failure.what(), HasSubstr(ACCESS_DENIED));
    EXPECT_THAT(failure.what(), Not(HasSubstr("\xE8")));
  }
}

}  // namespace
}  // namespace tallemor
