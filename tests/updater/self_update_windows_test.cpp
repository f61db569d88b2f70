// An update that carries the launcher's own program and a library it has
// loaded: Windows won't replace a running image, so both are renamed aside,
// the new copies take their names, and the next start deletes the old ones.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "set_aside.h"
#include "temp_dir.h"
#include "tree_listing.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_zip;

// Runs `program` with `arguments` and returns its exit status.
DWORD run(const fs::path& program, const std::wstring& arguments) {
  std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    throw std::runtime_error("cannot start " + program.string());
  }
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, 120000);
  DWORD status = 99;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hProcess);
  return status;
}

std::wstring quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

std::vector<std::string> set_aside_files(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& [name, content] : testing::tree_listing(root)) {
    if (name.ends_with(SET_ASIDE_SUFFIX)) names.push_back(name);
  }
  return names;
}

TEST(SelfUpdate, RunningProgramAndLoadedLibraryAreRenamedAsideReplacedAndRemovedAtTheNextStart) {
  TempDir scratch;
  const fs::path root = scratch / "game";
  fs::create_directories(root);
  fs::copy_file(TALLEMOR_SELF_UPDATE_PROBE, root / "self_update_probe.exe");
  fs::copy_file(TALLEMOR_PROBE_PLUGIN, root / "probe_plugin.dll");
  write_file(root / "notes.txt", "old notes");
  // New builds of both: the same code with bytes appended, which a program
  // image carries without harm.
  const std::string new_program = read_file(TALLEMOR_SELF_UPDATE_PROBE) + "new build";
  const std::string new_plugin = read_file(TALLEMOR_PROBE_PLUGIN) + "new build";
  const fs::path archive = scratch / "update.zip";
  write_zip(archive, {{"self_update_probe.exe", new_program}, {"probe_plugin.dll", new_plugin},
                      {"notes.txt", "new notes"}});

  EXPECT_EQ(run(root / "self_update_probe.exe", L"update " + quoted(archive) + L" " + quoted(root)), 0u);

  // Compared as a whole without printing megabytes of program on a failure.
  EXPECT_TRUE(read_file(root / "self_update_probe.exe") == new_program);
  EXPECT_TRUE(read_file(root / "probe_plugin.dll") == new_plugin);
  EXPECT_EQ(read_file(root / "notes.txt"), "new notes");
  EXPECT_THAT(set_aside_files(root), ::testing::UnorderedElementsAre("probe_plugin.dll.launcher_old",
                                                                     "self_update_probe.exe.launcher_old"));

  // The next start runs the new program, which deletes what was set aside.
  EXPECT_EQ(run(root / "self_update_probe.exe", L"clean " + quoted(root)), 0u);
  EXPECT_THAT(set_aside_files(root), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(root / SET_ASIDE_RECORD));
}

TEST(SelfUpdate, FilesStillHeldStayListedAndTheRecordNamesNothingOutsideTheRoot) {
  TempDir scratch;
  const fs::path root = scratch / "game";
  write_file(root / "bin" / "a.dll.launcher_old", "old a");
  write_file(root / "b.exe.launcher_old", "old b");
  write_file(scratch / "outside.launcher_old", "not ours");
  write_file(root / "keep.txt", "a player's file");
  write_file(root / SET_ASIDE_RECORD,
             "bin\\a.dll.launcher_old\nb.exe.launcher_old\n..\\outside.launcher_old\nkeep.txt\n");
  // b.exe's old copy still runs in another launcher.
  HANDLE held = CreateFileW((root / "b.exe.launcher_old").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  remove_files_set_aside(root);

  EXPECT_FALSE(fs::exists(root / "bin" / "a.dll.launcher_old"));
  EXPECT_TRUE(fs::exists(root / "b.exe.launcher_old"));
  EXPECT_EQ(read_file(scratch / "outside.launcher_old"), "not ours");
  EXPECT_EQ(read_file(root / "keep.txt"), "a player's file");
  EXPECT_EQ(read_file(root / SET_ASIDE_RECORD), "b.exe.launcher_old\n");

  CloseHandle(held);
  remove_files_set_aside(root);
  EXPECT_FALSE(fs::exists(root / "b.exe.launcher_old"));
  EXPECT_FALSE(fs::exists(root / SET_ASIDE_RECORD));
}

}  // namespace
}  // namespace tallemor
