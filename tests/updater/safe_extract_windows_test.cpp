// Extraction over a live Windows installation: files held open by another
// process, Windows file names, and folders with non-ASCII letters.

#include "safe_extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <type_traits>

#include "replace_file.h"
#include "temp_dir.h"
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
  ~HeldByAnotherProcess() {
    testing::write_file(release_, "");
    WaitForSingleObject(process_.get(), 60000);
  }

 private:
  fs::path ready_;
  fs::path release_;
  UniqueHandle process_;
};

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
    // The pauses between the four attempts: 0.2 s, 0.5 s and 1 s.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1700));
    EXPECT_EQ(refusals.size(), 4u);
    EXPECT_EQ(read_file(root() / "client.exe"), "old client");
    EXPECT_EQ(read_file(root() / "data.pak"), "new data");
    EXPECT_FALSE(testing::has_leftover_temporary(root()));
  }

  // Once the program is gone the same archive replaces it, in one step.
  EXPECT_THAT(_safe_extract_zip(archive(), root()), IsEmpty());
  EXPECT_EQ(read_file(root() / "client.exe"), "new client");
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
    if (c.locked) {
      EXPECT_THAT(_safe_extract_zip(archive(), root(), {}, refusing), ElementsAre("client.exe"));
      EXPECT_EQ(calls, 4);
      EXPECT_EQ(read_file(root() / "last.txt"), "three");
    } else {
      EXPECT_THROW(_safe_extract_zip(archive(), root(), {}, refusing), fs::filesystem_error);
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

}  // namespace
}  // namespace tallemor
