// Extraction over a live Windows installation: files held open by another
// process, Windows file names, and folders with non-ASCII letters.

#include "safe_extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "replace_file.h"
#include "temp_dir.h"
#include "update_leftovers.h"
#include "text.h"
#include "tree_listing.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_file;
using testing::TempDir;
using testing::tree_listing;
using testing::write_file;
using testing::write_zip;

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

bool appears_within(const fs::path& file, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Another process holding one file open without sharing its deletion, as a
// running game client holds its own files; released when the object goes.
class HeldByAnotherProcess {
 public:
  HeldByAnotherProcess(const fs::path& file, const fs::path& scratch)
      : ready_(scratch / "holder-ready"), release_(scratch / "holder-release") {
    std::wstring command = L"\"" + fs::path(TALLEMOR_FILE_HOLDER).wstring() + L"\" \"" + file.wstring() + L"\" \"" +
                           ready_.wstring() + L"\" \"" + release_.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      throw std::runtime_error("cannot start the file holder");
    }
    process_.reset(info.hProcess);
    CloseHandle(info.hThread);
    if (!appears_within(ready_, std::chrono::seconds(60))) throw std::runtime_error("the file holder never got ready");
  }
  ~HeldByAnotherProcess() { release(); }

  // Lets go of the file; returns once the holder has ended.
  void release() {
    if (!fs::exists(release_)) testing::write_file(release_, "");
    WaitForSingleObject(process_.get(), 60000);
  }

 private:
  fs::path ready_;
  fs::path release_;
  UniqueHandle process_;
};

// Makes `link` a folder that leads to `target`: a junction, the kind players
// and tools make with "mklink /J". Wine has no junctions; there the link is
// one of the system underneath (made with its ln), which Wine shows as a
// reparse point just the same. Returns why it could not be made, or "".
std::string make_junction(const fs::path& link, const fs::path& target) {
  fs::create_directory(link);
  UniqueHandle folder(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (folder.get() == INVALID_HANDLE_VALUE) return "cannot open " + path_to_utf8(link);
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  // A mount point's reparse data: its header, then the substitute and print
  // names, each ending in a NUL.
  std::vector<char> data(16 + (substitute.size() + 2) * sizeof(wchar_t), 0);
  auto put16 = [&](std::size_t at, std::size_t value) {
    data[at] = static_cast<char>(value & 0xFF);
    data[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, sizeof(tag));
  put16(4, data.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, 0);
  std::memcpy(data.data() + 16, substitute.c_str(), substitute.size() * sizeof(wchar_t));
  DWORD returned = 0;
  if (DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()), nullptr, 0,
                      &returned, nullptr)) {
    return "";
  }
  folder.reset();
  fs::remove(link);
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return "this system makes no junctions";
  auto quoted_unix = [&](const fs::path& path) {
    char* name = unix_name(fs::absolute(path).c_str());
    const std::wstring wide = path_from_utf8(name != nullptr ? name : "").wstring();
    HeapFree(GetProcessHeap(), 0, name);
    return L"\"" + wide + L"\"";
  };
  std::wstring command = L"Z:\\bin\\ln -s " + quoted_unix(target) + L" " + quoted_unix(link);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return "cannot run ln under Wine";
  }
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, 30000);
  CloseHandle(info.hProcess);
  // Wine may answer before the program it started has finished.
  for (int i = 0; i < 100 && GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return "Wine did not show the link as a reparse point";
  }
  return "";
}

class SafeExtractOnWindows : public ::testing::Test {
 protected:
  // An installation below a folder with non-ASCII letters.
  fs::path root() const { return scratch_ / path_from_utf8("Jeux/\xC3\x89lodie/Ostravel"); }
  fs::path archive() const { return scratch_ / path_from_utf8("t\xC3\xA9l\xC3\xA9" "chargements/update.zip"); }
  void SetUp() override { fs::create_directories(root()); }

  TempDir scratch_;
};

TEST_F(SafeExtractOnWindows, FileHeldByARunningProgramIsRetriedThenListedWhileTheRestIsReplaced) {
  write_file(root() / "client.exe", "old client");
  write_file(root() / "data.pak", "old data");
  write_zip(archive(), {{"client.exe", "new client"}, {"data.pak", "new data"}});

  std::vector<std::string> refusals;
  FileReplacer watching = [&](const fs::path& temporary, const fs::path& destination) {
    try {
      replace_file_atomically(temporary, destination);
    } catch (const fs::filesystem_error& failure) {
      refusals.push_back(failure.code().message());
      EXPECT_TRUE(is_access_denied(failure.code())) << failure.code().value() << " " << failure.what();
      throw;
    }
  };
  const auto started = std::chrono::steady_clock::now();
  {
    HeldByAnotherProcess holder(root() / "client.exe", scratch_.path());
    EXPECT_THAT(_safe_extract_zip(archive(), root(), {}, watching), ElementsAre("client.exe"));
    // About ten seconds of waiting over eight attempts, in case a virus
    // scanner or an indexer lets go meanwhile.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(9500));
    EXPECT_EQ(refusals.size(), 8u);
    EXPECT_EQ(read_file(root() / "client.exe"), "old client");
    EXPECT_EQ(read_file(root() / "data.pak"), "new data");
    EXPECT_FALSE(testing::has_leftover_temporary(root()));
  }

  // Once the program is gone the same archive replaces it, in one step.
  EXPECT_THAT(_safe_extract_zip(archive(), root()), IsEmpty());
  EXPECT_EQ(read_file(root() / "client.exe"), "new client");
}

TEST_F(SafeExtractOnWindows, FileHeldForAFewSecondsIsWaitedOutAndReplaced) {
  write_file(root() / "client.exe", "old client");
  write_zip(archive(), {{"client.exe", "new client"}});
  HeldByAnotherProcess holder(root() / "client.exe", scratch_.path());
  // A scan that takes three seconds.
  std::thread scanner_done([&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    holder.release();
  });

  const auto locked = _safe_extract_zip(archive(), root());
  scanner_done.join();

  EXPECT_THAT(locked, IsEmpty());
  EXPECT_EQ(read_file(root() / "client.exe"), "new client");
  EXPECT_FALSE(testing::has_leftover_temporary(root()));
}

// Windows takes a path of more than 260 characters only in its extended-length
// form; Wine takes both, so what it can show is that every file of the update
// is written through that form, and that a deep file arrives.
TEST_F(SafeExtractOnWindows, FilesAreWrittenThroughExtendedLengthPaths) {
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(60, 'f') + ".txt";
  write_zip(archive(), {{"top.txt", "top"}, {deep, "deep"}});
  ZipReader zip(archive());

  const ExtractionPlan plan = plan_extraction(zip, root(), nullptr);

  ASSERT_EQ(plan.members.size(), 2u);
  EXPECT_TRUE(plan.root.native().starts_with(LR"(\\?\)")) << path_to_utf8(plan.root);
  for (const auto& member : plan.members) {
    EXPECT_TRUE(member.destination.native().starts_with(plan.root.native())) << path_to_utf8(member.destination);
  }
  EXPECT_GT(plan.members[1].destination.native().size(), 260u + 4u);
  EXPECT_THAT(extract_planned(zip, plan, nullptr), IsEmpty());
  EXPECT_EQ(read_file(plan.members[1].destination), "deep");
  auto temporary = plan.members[1].destination;
  temporary += UPDATE_TEMP_SUFFIX;
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(SafeExtractOnWindows, ReadOnlyFilesAreReplaced) {
  write_file(root() / "client.exe", "old client");
  write_file(root() / "data" / "map.pak", "old map");
  for (const auto& file : {root() / "client.exe", root() / "data" / "map.pak"}) {
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  write_zip(archive(), {{"client.exe", "new client"}, {"data/map.pak", "new map"}});
  ExtractionWatch watch;
  watch.lock_retry_pauses = {};

  EXPECT_THAT(_safe_extract_zip(archive(), root(), {}, {}, nullptr, watch), IsEmpty());

  EXPECT_EQ(read_file(root() / "client.exe"), "new client");
  EXPECT_EQ(read_file(root() / "data" / "map.pak"), "new map");
  EXPECT_FALSE(testing::has_leftover_temporary(root()));
}

TEST_F(SafeExtractOnWindows, SharingViolationsAreRetriedOtherFailuresStop) {
  struct Case {
    DWORD error;
    bool locked;
  };
  for (const Case& c : {Case{ERROR_SHARING_VIOLATION, true}, Case{ERROR_ACCESS_DENIED, true},
                        Case{ERROR_DISK_FULL, false}, Case{ERROR_FILE_CORRUPT, false}}) {
    SCOPED_TRACE(c.error);
    write_file(root() / "client.exe", "old client");
    write_zip(archive(), {{"client.exe", "new client"}, {"last.txt", "three"}});
    fs::remove(root() / "last.txt");
    int calls = 0;
    FileReplacer refusing = [&](const fs::path& temporary, const fs::path& destination) {
      if (destination.filename() != "client.exe") return replace_file_atomically(temporary, destination);
      ++calls;
      EXPECT_EQ(read_file(temporary), "new client");
      throw fs::filesystem_error("cannot replace file", temporary, destination,
                                 std::error_code(static_cast<int>(c.error), std::system_category()));
    };
    const std::array<std::chrono::milliseconds, 3> quick_pauses{std::chrono::milliseconds(1),
                                                                std::chrono::milliseconds(1),
                                                                std::chrono::milliseconds(1)};
    ExtractionWatch watch;
    watch.lock_retry_pauses = quick_pauses;
    if (c.locked) {
      EXPECT_THAT(_safe_extract_zip(archive(), root(), {}, refusing, nullptr, watch), ElementsAre("client.exe"));
      EXPECT_EQ(calls, 4);
      EXPECT_EQ(read_file(root() / "last.txt"), "three");
    } else {
      EXPECT_THROW(_safe_extract_zip(archive(), root(), {}, refusing, nullptr, watch), fs::filesystem_error);
      EXPECT_EQ(calls, 1);
      EXPECT_FALSE(fs::exists(root() / "last.txt"));
    }
    EXPECT_EQ(read_file(root() / "client.exe"), "old client");
    EXPECT_FALSE(testing::has_leftover_temporary(root()));
  }
}

TEST_F(SafeExtractOnWindows, LeftoverTemporaryFromAnEarlierRunIsReplacedNotWrittenThrough) {
  write_file(root() / "client.exe.update_tmp", "left over from a crash");
  write_zip(archive(), {{"client.exe", "new client"}});

  EXPECT_THAT(_safe_extract_zip(archive(), root()), IsEmpty());
  EXPECT_EQ(read_file(root() / "client.exe"), "new client");
  EXPECT_FALSE(testing::has_leftover_temporary(root()));
}

TEST_F(SafeExtractOnWindows, NamesThatWouldLeaveTheRootOnWindowsWriteNothingOutsideIt) {
  const fs::path outside = scratch_ / "outside";
  fs::create_directories(outside);
  const std::string outside_text = path_to_utf8(outside);
  write_zip(archive(), {
                           {outside_text + "\\drive-absolute.txt", "x"},
                           {"\\\\server\\share\\unc.txt", "x"},
                           {"//server/share/unc-forward.txt", "x"},
                           {"..\\outside-backslash.txt", "x"},
                           {"sub\\..\\..\\outside-dotdot.txt", "x"},
                           {"Sub\\Deep\\safe.txt", "written"},
                       });

  EXPECT_THAT(_safe_extract_zip(archive(), root()), IsEmpty());

  EXPECT_TRUE(fs::is_empty(outside));
  auto listing = tree_listing(scratch_.path());
  std::erase_if(listing, [](const auto& entry) {
    return entry.first.starts_with("Jeux/") || entry.first.starts_with("t\xC3\xA9l\xC3\xA9");
  });
  EXPECT_EQ(listing, (std::map<std::string, std::string>{{"Jeux", "<dir>"}, {"outside", "<dir>"}}));
  EXPECT_EQ(read_file(root() / "Sub" / "Deep" / "safe.txt"), "written");

  // A drive-relative name is one Windows can't take as a file name inside the
  // root: the whole archive is refused, on every platform alike.
  write_zip(archive(), {{"first.txt", "x"}, {"C:outside-drive-relative.txt", "x"}});
  EXPECT_THROW(_safe_extract_zip(archive(), root()), ArchiveRefused);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(root() / "first.txt"));
}

// A junction inside the installation that leads elsewhere: the C++
// library's own path functions don't see through it, so it would let a
// member be written outside the root and the clean-up walk into it.
TEST_F(SafeExtractOnWindows, JunctionsLeadingOutAreNeitherWrittenThroughNorCleanedThrough) {
  const fs::path outside = scratch_ / "outside";
  fs::create_directories(outside);
  write_file(outside / "system.dll.update_tmp", "not the launcher's");
  const std::string reason = make_junction(root() / "Data", outside);
  if (!reason.empty()) GTEST_SKIP() << reason;

  write_zip(archive(), {{"safe.txt", "x"}, {"Data/textures.pak", "new textures"}});
  try {
    _safe_extract_zip(archive(), root());
    ADD_FAILURE() << "the archive must be refused";
  } catch (const ArchiveRefused& refusal) {
    EXPECT_STREQ(refusal.what(), "'Data/textures.pak' lies behind a link that leads out of the installation.");
  }
  EXPECT_FALSE(fs::exists(outside / "textures.pak"));
  EXPECT_FALSE(fs::exists(root() / "safe.txt"));

  write_file(root() / "bin" / "client.exe.update_tmp", "left by a killed update");
  remove_update_leftovers(root());
  EXPECT_FALSE(fs::exists(root() / "bin" / "client.exe.update_tmp"));
  EXPECT_EQ(read_file(outside / "system.dll.update_tmp"), "not the launcher's");
}

// A repair replaces a folder standing where the archive has a file; a
// junction inside that folder (another disk's music, say) is removed itself,
// and what lies behind it stays: the C++ library's remove_all would descend.
TEST_F(SafeExtractOnWindows, ReplacingAFolderLeavesWhatAJunctionInsideLeadsTo) {
  const fs::path outside = scratch_ / "music";
  write_file(outside / "theme.ogg", "the player's own music");
  write_file(root() / "sound.pak" / "left.txt", "in the way");
  const std::string reason = make_junction(root() / "sound.pak" / "music", outside);
  if (!reason.empty()) GTEST_SKIP() << reason;

  write_zip(archive(), {{"sound.pak", "new sounds"}});
  const ZipReader zip(archive());
  const ExtractionPlan plan = plan_extraction(zip, root(), nullptr, nullptr, true);
  ExtractionWatch watch;
  watch.replace_folders = true;
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (wine) {
    // Wine's stand-in for a junction is a link of the system underneath,
    // which it won't remove while what it leads to holds files: the repair
    // stops there, having deleted nothing behind it.
    EXPECT_THROW(extract_planned(zip, plan, nullptr, {}, {}, watch), fs::filesystem_error);
  } else {
    EXPECT_THAT(extract_planned(zip, plan, nullptr, {}, {}, watch), ::testing::IsEmpty());
    EXPECT_EQ(read_file(root() / "sound.pak"), "new sounds");
  }
  EXPECT_EQ(read_file(outside / "theme.ogg"), "the player's own music");
}

}  // namespace
}  // namespace tallemor
