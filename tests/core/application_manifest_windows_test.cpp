// The launcher's application manifest, as Windows reads it from a program:
// no elevation prompt, Windows 10 and 11 behaviour, long paths, and UTF-8 as
// the code page, so that every narrow string the C++ library hands to the
// system is read as UTF-8.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "temp_dir.h"

namespace tallemor {
namespace {

using ::testing::HasSubstr;

std::string run_probe(const std::filesystem::path& report) {
  std::wstring command = L"\"" + std::filesystem::path(TALLEMOR_MANIFEST_PROBE).wstring() + L"\" \"" +
                         report.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return "cannot start the probe";
  }
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, 60000);
  CloseHandle(info.hProcess);
  return testing::read_file(report);
}

TEST(ApplicationManifest, TheSystemRunsTheLauncherInUtf8WithLongPathsAsThePlayer) {
  testing::TempDir scratch;
  const std::string report = run_probe(scratch / "report.txt");

  // Read and applied by the system, not merely present.
  EXPECT_THAT(report, ::testing::StartsWith("code page 65001\n"));
  EXPECT_THAT(report, HasSubstr(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"));
  EXPECT_THAT(report, HasSubstr(R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"));
  EXPECT_THAT(report, HasSubstr(R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)"));
  // Qt sets its own DPI awareness, and warns when a manifest sets one.
  EXPECT_THAT(report, ::testing::Not(HasSubstr("dpiAware")));
}

}  // namespace
}  // namespace tallemor
