/*
 * Runs the update check as a whole against an HTTP server in the same process and real folders on
 * disk, then compares the result, the texts shown, the requests made and the files left. A test
 * shapes the server's answers and the folders, swaps in its own replace, flush, free-space or
 * write-probe function where it needs one, and calls run(), which hands these to
 * check_and_apply_update. The route handlers run on the server's side and share their answers with
 * the test under mutex_. Several tests call run() more than once, because what one check records
 * on disk decides what the next one does. The two tests at the end call the integer and
 * version-file helpers directly.
 */
#include "update_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <random>
#include <optional>
#include <thread>

#include "free_space.h"
#include "installation_lock.h"
#include "install_paths.h"
#include "installed_files.h"
#include "long_path.h"
#include "temporary_archive.h"
#include "local_server.h"
#include "quick_lock_pauses.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "text.h"
#include "timed_skip.h"
#include "tree_listing.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::QUICK_LOCK_PAUSES;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::ZipEntry;

// Holds the system's temporary folder on a private one for the test, so that
// a leftover temporary archive shows up.
class PrivateTemporaryFolder {
 public:
  // made() runs while the arguments are evaluated, so the folder already exists when the variable
  // starts to name it. The standard library's temp_directory_path() fails on a folder that does
  // not exist.
  explicit PrivateTemporaryFolder(const fs::path& folder) : variable_(TEMPORARY_FOLDER_VARIABLE, made(folder)) {}

 private:
#ifdef _WIN32
  // Windows looks at TMP before its other variables when it picks the temporary folder; on POSIX
  // systems TMPDIR comes first.
  static constexpr const char* TEMPORARY_FOLDER_VARIABLE = "TMP";
#else
  static constexpr const char* TEMPORARY_FOLDER_VARIABLE = "TMPDIR";
#endif
  // Static because it is called from the constructor's initializer list, before the object's one
  // member exists.
  static std::string made(const fs::path& folder) {
    fs::create_directories(folder);
    return path_to_utf8(folder);
  }

  testing::ScopedEnv variable_;
};

// A launcher folder with its properties file, a separate installation root
// named by gameDirectory, and one server publishing a version text and an
// archive whose answers each test shapes.
class UpdateCheck : public ::testing::Test {
 protected:
  // Non-ASCII letters in every folder the update touches.
  fs::path launcher() const { return dir_ / path_from_utf8("Jeux \xC3\x89lodie/launcher"); }
  fs::path install() const { return dir_ / path_from_utf8("Jeux \xC3\x89lodie/Ostravel"); }
  fs::path temporary() const { return dir_ / path_from_utf8("Temp \xC3\x98"); }
  // The two markers belong to two ways of checking: this one holds the version text last
  // installed, the other the signature of the archive last installed. An update writes the marker
  // of the check that led to it and leaves the other alone.
  fs::path version_marker() const { return launcher() / ".launcher_remote_version.txt"; }
  fs::path archive_marker() const { return launcher() / ".launcher_remote_archive.txt"; }

  // temporary() builds on dir_, so dir_ has to be declared, and thereby constructed, ahead of
  // temporary_folder_. The routes are registered before the server starts at the end of the body.
  UpdateCheck() : temporary_folder_(temporary()) {
    fs::create_directories(launcher());
    fs::create_directories(install());
    progress_.on_text = [this](const std::string& text) { texts_.push_back(text); };
    // Keeps the last amounts reported for each phase, not the whole series. After a finished run
    // the pair therefore shows the final state, such as {3, 3} for an archive of three members.
    progress_.on_amount = [this](ProgressPhase phase, std::uint64_t done, std::uint64_t total) {
      (phase == ProgressPhase::Download ? downloaded_ : extracted_) = {done, total};
    };
    // Takes the whole answer, delay included, from the shared fields under the lock, so a test
    // that changes several of them in one locked block never gets a mixture.
    server_.routes().Get("/version.txt", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      auto delay = version_delay_;
      response.status = version_status_;
      response.set_content(version_body_, "text/plain");
      // Unlocked before the stall, or a test thread that wants to change an answer would be
      // blocked for the whole delay.
      lock.unlock();
      if (delay > 0ms) server_.stall(delay);
    });
    // Serves HEAD as well as GET, since cpp-httplib passes HEAD requests to the GET handler; that
    // is why the method is looked at below.
    server_.routes().Get("/game.zip", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      // Like many servers, this one sends the whole archive whatever range is asked
      // for (cpp-httplib would otherwise cut the body to the range itself).
      const_cast<httplib::Request&>(request).ranges.clear();
      // Notes what lies in both folders at the moment the whole archive is asked for. HEAD and the
      // ranged GET are left out, so an update that downloads once adds one snapshot. The names
      // pile up over several runs until a test clears them.
      if (request.method == "GET" && !request.has_header("Range")) {
        for (const auto& entry : fs::directory_iterator(temporary())) {
          temporary_names_.push_back(path_to_utf8(entry.path().filename()));
        }
        for (const auto& entry : fs::directory_iterator(install())) {
          installation_names_.push_back(path_to_utf8(entry.path().filename()));
        }
      }
      // An error answer carries neither headers nor a body, but the folder names above have been
      // noted by then.
      if (archive_status_ != 200) {
        response.status = archive_status_;
        return;
      }
      // An empty string leaves the header out altogether, which is how a test takes that part away
      // from the archive's signature.
      if (!etag_.empty()) response.set_header("ETag", etag_);
      if (!modified_.empty()) response.set_header("Last-Modified", modified_);
      // set_content() knows the size of the body, so the answer states a Content-Length and the
      // check can take the size from a HEAD.
      if (archive_length_) {
        response.set_content(archive_, "application/zip");
        return;
      }
      // Chunked, so the server states no length; HEAD gets no body either way.
      auto body = request.method == "HEAD" ? std::string() : archive_;
      // The provider is called after this handler has returned and given up the lock, so it owns a
      // copy of the bytes. For a body of 10 bytes the call at offset 0 writes all 10, and the call
      // at offset 10 ends the answer. If the sink takes only a part, the next call goes on from
      // the new offset.
      response.set_chunked_content_provider("application/zip", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) return sink.write(body.data() + offset, body.size() - offset);
        sink.done();
        return true;
      });
    });
    server_.start();
  }

  // Builds a real zip on disk and reads it back as bytes. The lock is held just for the exchange
  // of archive_, not while the zip is written. Publishing again replaces the archive but leaves
  // etag_ and modified_ as they were.
  void publish_archive(const std::vector<ZipEntry>& entries) {
    TempDir scratch;
    testing::write_zip(scratch / "game.zip", entries);
    std::lock_guard lock(mutex_);
    archive_ = read_file(scratch / "game.zip");
  }

  // The archive as served; tests mark members in it.
  std::string published_archive() {
    // Returns a copy, so the caller can edit the bytes without the lock and hand them back through
    // serve_archive_bytes().
    std::lock_guard lock(mutex_);
    return archive_;
  }
  void serve_archive_bytes(std::string bytes) {
    std::lock_guard lock(mutex_);
    archive_ = std::move(bytes);
  }

  void write_properties(const std::string& text) { write_file(launcher() / "launcher.properties", text); }

  // An installation a launcher brought up to date: a file on disk and the
  // record that vouches for it, which the quick look at PLAY needs to pass.
  void write_vouching_record() {
    write_file(install() / "readme.txt", "read me");
    InstalledFiles record;
    // The size given here matches the seven bytes of "read me"; change the two together, or the
    // record no longer describes the file.
    record.record("readme.txt", install() / "readme.txt", 7, 0);
    record.save_quietly(launcher() / INSTALLED_FILES_RECORD);
  }

  // Properties naming the installation root and the given addresses.
  void configure(bool with_version_url) {
    // Without the version address the check has only the archive's signature to go by. The archive
    // address is written in both cases.
    std::string text = "gameDirectory=" + testing::properties_value(install()) + "\n";
    if (with_version_url) text += "versionFileUrl=" + server_.url("/version.txt") + "\n";
    text += "gameArchiveUrl=" + server_.url("/game.zip") + "\n";
    write_properties(text);
  }

  // Starts one check with the fixture's functions as they stand at this moment, so a test sets
  // them before the call. It clears the texts and notes how many requests came before, which makes
  // both apply to this run alone. It blocks until the check ends; a test that must act meanwhile
  // calls it on another thread and reads the result after the join.
  UpdateResult run() {
    texts_.clear();
    requests_before_ = server_.requests().size();
    return check_and_apply_update(launcher(), &progress_,
                                  {replacer_, flusher_, QUICK_LOCK_PAUSES, free_space_, {}, write_probe_});
  }

  // Requests the last run() made.
  std::vector<std::string> requests_of_run() const {
    auto all = server_.requests();
    // Both iterators have to come from one vector, hence the copy in a local. If three requests
    // came before the run and four are known now, the result holds the fourth alone.
    return {all.begin() + static_cast<std::ptrdiff_t>(requests_before_), all.end()};
  }

  // Declared first because the folders of the members below lie inside it; it is also destroyed
  // last.
  TempDir dir_;
  PrivateTemporaryFolder temporary_folder_;
  testing::LocalServer server_;
  UpdateProgress progress_;
  // Left empty, this and the three functions below let the update do the real work. A test assigns
  // a function to refuse, record or answer in place of the system, and {} to go back.
  FileReplacer replacer_;
  FileFlusher flusher_;
  std::function<std::uint64_t(const fs::path&)> free_space_;
  // A returned text is the reason the folder takes no new file.
  std::function<std::optional<std::string>(const fs::path&)> write_probe_;
  // Filled on the thread that calls run(), without a lock; read it once that run has ended.
  std::vector<std::string> texts_;
  std::pair<std::uint64_t, std::uint64_t> downloaded_{}, extracted_{};
  std::size_t requests_before_ = 0;

  // The handlers read and write the fields below while a check is running, so a test takes this
  // lock to change an answer.
  std::mutex mutex_;
  std::vector<std::string> temporary_names_;  // of the temporary folder while the archive downloads
  std::vector<std::string> installation_names_;  // of the installation's root, likewise
  int version_status_ = 200;
  std::string version_body_ = "1.2.3\n";
  std::chrono::milliseconds version_delay_{0};
  int archive_status_ = 200;
  std::string archive_;
  // The quotes are part of an ETag's value and turn up in the signature as they are.
  std::string etag_ = "\"build-1\"";
  std::string modified_ = "Wed, 01 May 2024 10:00:00 GMT";
  // False makes the server answer in chunks without stating a length, which takes the size out of
  // the archive's metadata.
  bool archive_length_ = true;
};

// Both are expectations, not assertions, so a wrong ok still shows the message that came with it.
// A failure is reported at these lines rather than at the calling test's.
void expect_result(const UpdateResult& result, bool ok, const std::string& message) {
  EXPECT_EQ(result.ok, ok);
  EXPECT_EQ(result.message, message);
}

// No file at all means updating was never set up: the check succeeds with an empty message and
// sends no request. A file that is there but gives no key is a failure, as the next test shows.
TEST_F(UpdateCheck, WithoutPropertiesFileThereIsNothingToDo) {
  expect_result(run(), true, "");
  EXPECT_THAT(texts_, ElementsAre("No updater config found."));
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(UpdateCheck, PropertiesWithOnlyCommentsCanNotBeRead) {
  // Covers both comment signs, the second one indented, and an empty line. The addresses in the
  // comments must not be picked up.
  write_properties("# versionFileUrl=" + server_.url("/version.txt") + "\n   ! gameArchiveUrl=x\n\n");
  expect_result(run(), false, "Could not read launcher.properties.");
  EXPECT_THAT(texts_, IsEmpty());
  EXPECT_THAT(server_.requests(), IsEmpty());
}

// A key that is present but empty differs from one that is absent. Here it means "off" and baseUrl
// is not consulted; BaseUrlServesWhenTheArchiveKeyIsAbsent shows the fallback.
TEST_F(UpdateCheck, EmptyArchiveAddressSwitchesUpdatingOffEvenWithBaseUrl) {
  write_properties("versionFileUrl=" + server_.url("/version.txt") + "\ngameArchiveUrl=\nbaseUrl=" +
                   server_.url("/game.zip") + "\n");
  expect_result(run(), true, "");
  EXPECT_THAT(texts_, IsEmpty());
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(UpdateCheck, VersionUpdateThenSecondCheckDownloadsNothing) {
  configure(true);
  write_file(install() / "data" / "old.txt", "old");
  // The first name uses a backslash, as some zip tools write it; it has to reach data/old.txt as a
  // path, not become a file with a backslash in its name.
  publish_archive({{"data\\old.txt", "new"}, {"LiveServerClient/qorvex.exe", "client"}, {"../escape.txt", "x"}});

  expect_result(run(), true, "Updated to 1.2.3.");
  EXPECT_THAT(texts_, ElementsAre("Checking for updates...", "Downloading update from Dropbox...",
                                  "Extracting update files...", "Updated to 1.2.3."));
  // The first GET asks for the archive's end to read it in place; this server
  // answers with the whole archive instead, so the second downloads it.
  EXPECT_THAT(requests_of_run(), ElementsAre("GET /version.txt", "GET /game.zip", "GET /game.zip"));
  EXPECT_EQ(read_file(install() / "data" / "old.txt"), "new");
  EXPECT_EQ(read_file(install() / "LiveServerClient" / "qorvex.exe"), "client");
  EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
  EXPECT_EQ(read_file(version_marker()), "1.2.3");
  // The published version text settled this update, so no signature was taken and none is
  // recorded.
  EXPECT_FALSE(fs::exists(archive_marker()));
  EXPECT_EQ(downloaded_, std::pair(std::uint64_t{archive_.size()}, std::uint64_t{archive_.size()}));
  // Extraction counts members, not bytes: the archive has three.
  EXPECT_EQ(extracted_, std::pair(std::uint64_t{3}, std::uint64_t{3}));
  EXPECT_TRUE(fs::is_empty(temporary()));
  {
    std::lock_guard lock(mutex_);
    // An assertion, because the next line reads the first element. The ranged GET notes nothing,
    // so one name shows that a single temporary archive existed when the full download was asked
    // for.
    ASSERT_EQ(temporary_names_.size(), 1u);
    EXPECT_THAT(temporary_names_[0], ::testing::MatchesRegex("tallemor_update_.+\\.zip"));
  }

  // The first run left the version marker and its record of installed files, so the second stops
  // after reading the version text and never asks for the archive.
  expect_result(run(), true, "");
  EXPECT_THAT(texts_, ElementsAre("Checking for updates...", "Launcher is up to date."));
  EXPECT_THAT(requests_of_run(), ElementsAre("GET /version.txt"));
}

TEST_F(UpdateCheck, BaseUrlServesWhenTheArchiveKeyIsAbsent) {
  write_properties("gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=" + server_.url("/version.txt") +
                   "\nbaseUrl=" + server_.url("/game.zip") + "\n");
  publish_archive({{"a.txt", "a"}});
  expect_result(run(), true, "Updated to 1.2.3.");
  EXPECT_EQ(read_file(install() / "a.txt"), "a");
}

// Where the installed version is recorded; each location alone makes the
// installation current.
class UpdateCheckLocalVersion : public UpdateCheck, public ::testing::WithParamInterface<const char*> {};

// Each run writes all four files, with 1.2.3 in the place under test and 1.2.2 in the other three.
// One match is thus enough, however many places disagree. The blanks and the CR LF around the
// matching text show that it is trimmed before the comparison.
TEST_P(UpdateCheckLocalVersion, MatchingVersionMeansUpToDate) {
  configure(true);
  const std::map<std::string, fs::path> places = {
      {"client folder", install() / "LiveServerClient" / "version.txt"},
      {"installation root", install() / "version.txt"},
      {"configuration root", launcher() / "version.txt"},
      {"version marker", version_marker()},
  };
  for (const auto& [name, path] : places) write_file(path, name == GetParam() ? "  1.2.3 \r\n" : "1.2.2");
  write_vouching_record();

  expect_result(run(), true, "");
  EXPECT_THAT(texts_, ElementsAre("Checking for updates...", "Launcher is up to date."));
  EXPECT_THAT(requests_of_run(), ElementsAre("GET /version.txt"));
}

INSTANTIATE_TEST_SUITE_P(Places, UpdateCheckLocalVersion,
                         ::testing::Values("client folder", "installation root", "configuration root", "version marker"),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "client folder" becomes "clientfolder".
                           std::string name = info.param;
                           std::erase(name, ' ');
                           return name;
                         });

TEST_F(UpdateCheck, OtherLocalVersionsDoNotCount) {
  configure(true);
  write_file(install() / "version.txt", "1.2.2");
  // Versions are compared as whole texts, with no idea of newer or older: "1.2.3-beta" begins with
  // the published "1.2.3" and still does not match it.
  write_file(version_marker(), "1.2.3-beta");
  publish_archive({{"a.txt", "a"}});
  expect_result(run(), true, "Updated to 1.2.3.");
  EXPECT_EQ(read_file(version_marker()), "1.2.3");
}

// Without a version address the check asks for the archive's headers with HEAD and compares the
// signature made from them with the one in the archive marker. Three runs follow: nothing recorded
// yet, the same signature, and a changed one.
TEST_F(UpdateCheck, SignatureDecidesWithoutVersionText) {
  configure(false);
  publish_archive({{"a.txt", "build one"}});
  // The signature joins ETag, modification time and size with bars, in this order. Changing this
  // format would make markers already on disk stop matching and so cause one more download.
  const std::string first_signature =
      "etag=\"build-1\"|modified=Wed, 01 May 2024 10:00:00 GMT|size=" + std::to_string(archive_.size());

  expect_result(run(), true, "Updated to latest Dropbox build.");
  EXPECT_THAT(texts_, ElementsAre("Checking for updates...", "Checking Dropbox build...",
                                  "Downloading update from Dropbox...", "Extracting update files...",
                                  "Updated to latest Dropbox build."));
  // HEAD supplies the signature; the two GETs are the attempt to read the archive's end and the
  // full download.
  EXPECT_THAT(requests_of_run(), ElementsAre("HEAD /game.zip", "GET /game.zip", "GET /game.zip"));
  EXPECT_EQ(read_file(archive_marker()), first_signature);
  // No version text was known, so there is nothing to put into the version marker.
  EXPECT_FALSE(fs::exists(version_marker()));

  expect_result(run(), true, "");
  EXPECT_THAT(texts_, ElementsAre("Checking for updates...", "Checking Dropbox build...", "Launcher is up to date."));
  EXPECT_THAT(requests_of_run(), ElementsAre("HEAD /game.zip"));

  {
    std::lock_guard lock(mutex_);
    // The signature is compared as a whole, so a different ETag alone is enough to count as a new
    // build.
    etag_ = "\"build-2\"";
  }
  publish_archive({{"a.txt", "build two"}});
  expect_result(run(), true, "Updated to latest Dropbox build.");
  EXPECT_EQ(read_file(install() / "a.txt"), "build two");
  EXPECT_THAT(read_file(archive_marker()), ::testing::StartsWith("etag=\"build-2\"|"));
  EXPECT_TRUE(fs::is_empty(temporary()));
}

TEST_F(UpdateCheck, EmptyVersionTextFallsBackToTheSignature) {
  configure(true);
  // An older version on disk must not count here, because there is no published version to compare
  // it with.
  write_file(version_marker(), "1.0");
  {
    std::lock_guard lock(mutex_);
    // Trimmed, this text is empty. An answer with status 200 but no content counts as no version
    // at all, and the check goes on to the archive's signature.
    version_body_ = " \n";
  }
  publish_archive({{"a.txt", "a"}});

  expect_result(run(), true, "Updated to latest Dropbox build.");
  EXPECT_THAT(requests_of_run(),
              ElementsAre("GET /version.txt", "HEAD /game.zip", "GET /game.zip", "GET /game.zip"));
  EXPECT_THAT(read_file(archive_marker()), ::testing::StartsWith("etag="));
  // The version marker belongs to the version check alone.
  EXPECT_EQ(read_file(version_marker()), "1.0");
}

// No usable metadata for the archive: the message says what was missing.
struct NoMetadataCase {
  // Used as the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // False leaves the version address out of the properties, and the two version fields below then
  // have no effect.
  bool version_url;
  int version_status;
  const char* version_body;
  const char* message;
};

class UpdateCheckNoMetadata : public UpdateCheck, public ::testing::WithParamInterface<NoMetadataCase> {};

// With no version and no signature the check cannot tell whether the installation is current. It
// then fails instead of downloading the archive each time, and a failed version request is named
// ahead of the missing metadata.
TEST_P(UpdateCheckNoMetadata, FailsWithTheReason) {
  configure(GetParam().version_url);
  publish_archive({{"a.txt", "a"}});
  {
    std::lock_guard lock(mutex_);
    version_status_ = GetParam().version_status;
    version_body_ = GetParam().version_body;
    // Without ETag, modification time and length, HEAD still succeeds but gives nothing to build a
    // signature from.
    etag_.clear();
    modified_.clear();
    archive_length_ = false;
  }

  expect_result(run(), false, GetParam().message);
  EXPECT_THAT(texts_, ElementsAre("Checking for updates...", "Checking Dropbox build..."));
  // HEAD requests are allowed here; what must not happen is a download.
  EXPECT_THAT(requests_of_run(), Not(Contains("GET /game.zip")));
  EXPECT_FALSE(fs::exists(archive_marker()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheckNoMetadata,
    ::testing::Values(
        NoMetadataCase{"VersionNotFound", true, 404, "gone", "Could not fetch remote version: HTTP Error 404: Not Found"},
        NoMetadataCase{"VersionEmpty", true, 200, "\n", "Could not fetch remote version: empty version file"},
        NoMetadataCase{"NoVersionAddress", false, 200, "", "Could not read remote archive metadata."}),
    [](const auto& info) { return std::string(info.param.name); });

// Files a running program holds stay as they were; the message names the
// first five of them and counts the rest. The replacement refuses them the
// way Windows refuses a file a running client holds, for any user.
struct LockedCase {
  int count;
  const char* listed;
};

class UpdateCheckLocked : public UpdateCheck, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(UpdateCheckLocked, LockedFilesAreNamedAndNoMarkerIsWritten) {
  configure(true);
  std::vector<ZipEntry> entries;
  // Numbered from 1 in archive order, which is also the order in which the message lists them.
  for (int i = 1; i <= GetParam().count; ++i) {
    auto name = "bin/f" + std::to_string(i) + ".dll";
    write_file(install() / name, "old");
    entries.push_back({name, "new"});
  }
  // Comes after all the locked files and needs to be replaced nonetheless, which shows that a
  // locked file does not end the extraction.
  entries.push_back({"bin/free.dll", "new"});
  publish_archive(entries);
  // Stands in for the whole replace step, so it has to do the rename itself for the file it lets
  // through.
  replacer_ = [](const fs::path& temporary, const fs::path& destination) {
    if (destination.filename() != "free.dll") {
      // permission_denied is the error that makes the update count a file as locked and go on.
      // Another test's flush error, io_error, fails the update instead.
      throw fs::filesystem_error("held by the client", temporary, destination,
                                 std::make_error_code(std::errc::permission_denied));
    }
    fs::rename(temporary, destination);
  };

  expect_result(run(), false,
                "Downloaded 1.2.3, but " + std::to_string(GetParam().count) +
                    " file(s) were locked and not replaced. Close the launcher and game client, then try again.\n\n"
                    "Locked: " + GetParam().listed);
  EXPECT_THAT(texts_, ElementsAre("Checking for updates...", "Downloading update from Dropbox...",
                                  "Extracting update files...", "Update incomplete: some files are locked."));
  for (int i = 1; i <= GetParam().count; ++i) {
    EXPECT_EQ(read_file(install() / "bin" / ("f" + std::to_string(i) + ".dll")), "old") << i;
  }
  EXPECT_EQ(read_file(install() / "bin" / "free.dll"), "new");
  // Without a marker the next check finds the installation out of date and tries the held files
  // again.
  EXPECT_FALSE(fs::exists(version_marker()));
  // The new copy of a refused file lies beside its destination first, so it has to be removed when
  // the replacement fails.
  EXPECT_FALSE(testing::has_leftover_temporary(install()));
  EXPECT_TRUE(fs::is_empty(temporary()));
}

// Five is the most the message lists, so that case has no "and ... more". Seven lists five and
// counts the remaining 7 - 5 = 2.
INSTANTIATE_TEST_SUITE_P(
    Counts, UpdateCheckLocked,
    ::testing::Values(LockedCase{5, "bin/f1.dll, bin/f2.dll, bin/f3.dll, bin/f4.dll, bin/f5.dll"},
                      LockedCase{7, "bin/f1.dll, bin/f2.dll, bin/f3.dll, bin/f4.dll, bin/f5.dll and 2 more"}),
    [](const auto& info) { return std::to_string(info.param.count) + "Files"; });

// An archive the launcher can't apply whole is refused before the first file
// is replaced, naming the first member at fault; the installation stays as it
// was, byte for byte.
struct RefusedCase {
  // The cases below fill these members by position, so a new member belongs at the end, or every
  // value after it moves to the wrong one.
  const char* name;
  std::vector<ZipEntry> entries;  // after a good member that would replace old.txt
  std::string message;
  // Null leaves the archive as written, and the method and the encryption flag below are then not
  // used.
  const char* marked_member = nullptr;  // marked in the headers as below
  std::uint16_t method = ZIP_CM_STORE;
  bool encrypted = false;
  // Relative to the installation and created before the run, for members that clash with what is
  // already on disk.
  const char* folder_on_disk = nullptr;
  const char* file_on_disk = nullptr;
  // A member renamed after writing, to a name of the same length.
  const char* renamed_from = nullptr;
  // The equal length matters because a zip's headers store name lengths and offsets; a longer or
  // shorter name would shift everything behind it.
  const char* renamed_to = nullptr;
};

class UpdateCheckRefused : public UpdateCheck, public ::testing::WithParamInterface<RefusedCase> {};

// Folders of 200 letters, deep enough that the path passes what the system
// takes (4,096 bytes on Linux, about 32,000 characters on Windows).
std::string too_deep_name() {
#ifdef _WIN32
  constexpr int depth = 165;
#else
  constexpr int depth = 21;
#endif
  // Each folder name stays at 200 letters, so no single name is too long and the path as a whole
  // is at fault. With 21 levels this gives 21 * 201 + 8 = 4,229 bytes, past 4,096; with 165 levels
  // it gives 33,173 characters, past Windows' limit. The letters start again at 'a' after 26
  // levels.
  std::string name;
  for (int level = 0; level < depth; ++level) name += std::string(200, static_cast<char>('a' + level % 26)) + "/";
  return name + "deep.txt";
}

// The faulty members sit between a good one before them and a good one after. If the update
// replaced files as it went, old.txt would already be new when the fault came up, so the whole
// archive has to be looked through first.
TEST_P(UpdateCheckRefused, NothingIsReplaced) {
  const RefusedCase& c = GetParam();
  configure(true);
  write_file(install() / "old.txt", "old");
  write_file(install() / "data" / "keep.bin", "kept");
  if (c.folder_on_disk != nullptr) fs::create_directories(install() / c.folder_on_disk);
  if (c.file_on_disk != nullptr) write_file(install() / c.file_on_disk, "a file");
  std::vector<ZipEntry> entries{{"old.txt", "new", true}};
  entries.insert(entries.end(), c.entries.begin(), c.entries.end());
  entries.push_back({"later.txt", "later", true});
  publish_archive(entries);
  // Marking and renaming change the bytes of a finished archive, so both come after
  // publish_archive(). published_archive() has released the lock by the time serve_archive_bytes()
  // takes it; holding it across both would lock the same mutex twice.
  if (c.marked_member != nullptr) {
    serve_archive_bytes(testing::with_member_marked(published_archive(), c.marked_member, c.method, c.encrypted));
  }
  if (c.renamed_from != nullptr) {
    serve_archive_bytes(testing::with_member_renamed(published_archive(), c.renamed_from, c.renamed_to));
  }
  // Taken after the folders and files of the case are in place, so that they belong to the state
  // that must survive.
  const auto before = testing::tree_listing(install());

  expect_result(run(), false, "Update download/apply failed: " + c.message);
  EXPECT_EQ(testing::tree_listing(install()), before);
  EXPECT_FALSE(fs::exists(version_marker()));
  EXPECT_TRUE(fs::is_empty(temporary()));
}

// Each message quotes the member as the archive spells it, not in its normalized form. Where two
// members clash, the later one is reported against the earlier. The "TooLong" name has 250
// letters, under the usual limit of 255, but with the 11 characters of ".update_tmp" it would
// reach 261. Names are compared as Windows would, whatever the system running the test: case does
// not count, also beyond ASCII, and neither do "./", "//", "x/../" or the kind of slash.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UpdateCheckRefused,
    ::testing::Values(
        RefusedCase{"Lzma", {{"big.pak", "lzma data", true}},
                    "'big.pak' is compressed with LZMA, which the launcher can't read.", "big.pak", ZIP_CM_LZMA},
        RefusedCase{"Bzip2", {{"big.pak", "bzip2 data", true}},
                    "'big.pak' is compressed with BZIP2, which the launcher can't read.", "big.pak", ZIP_CM_BZIP2},
        RefusedCase{"Encrypted", {{"secret.dat", "cipher", true}},
                    "'secret.dat' is encrypted, and the launcher can't read it.", "secret.dat", ZIP_CM_STORE, true},
        RefusedCase{"ReservedDeviceName", {{"docs/aux.txt", "x"}},
                    "'docs/aux.txt' uses a name Windows reserves for a device."},
        RefusedCase{"ReservedDeviceNameAnyCase", {{"Com1.log", "x"}}, "'Com1.log' uses a name Windows reserves for a device."},
        RefusedCase{"Colon", {{"a:b", "x"}}, "'a:b' has a character Windows does not allow in file names."},
        RefusedCase{"QuestionMarkInFolder", {{"what?/x.txt", "x"}},
                    "'what?/x.txt' has a character Windows does not allow in file names."},
        RefusedCase{"TrailingDot", {{"notes.", "x"}}, "'notes.' ends a name with a dot or space, which Windows drops."},
        // Windows may give that name to another file, as its short name.
        RefusedCase{"ShortNameForm", {{"data/LAUNCH~1.TXT", "x"}},
                    "'data/LAUNCH~1.TXT' has the form of a Windows short name, which may stand for another file."},
        RefusedCase{"TooLong", {{std::string(250, 'n'), "x"}},
                    "'" + std::string(250, 'n') + "' has a name too long for the file system."},
        RefusedCase{"PathTooLong", {{too_deep_name(), "x"}},
                    "'" + too_deep_name() + "' would be a path longer than the system allows."},
        RefusedCase{"FileAndFolderInTheArchive", {{"maps", "a file"}, {"maps/one.map", "x"}},
                    "'maps' is a file where the archive also has a folder of that name."},
        RefusedCase{"FolderAfterItsFile", {{"maps/one.map", "x"}, {"maps", "a file"}},
                    "'maps/one.map' lies in a folder the archive also has as a file."},
        RefusedCase{"FileWhereTheInstallationHasAFolder", {{"cache", "a file"}},
                    "'cache' is a file where the installation has a folder of that name.", nullptr, ZIP_CM_STORE, false,
                    "cache"},
        RefusedCase{"FolderWhereTheInstallationHasAFile", {{"logs/today.txt", "x"}},
                    "'logs/today.txt' needs a folder where the installation has the file 'logs'.", nullptr, ZIP_CM_STORE,
                    false, nullptr, "logs"},
        // Two members for one file: the second would overwrite the first, and
        // the record would vouch for content that is not there.
        RefusedCase{"SameNameTwice", {{"dup.txt", "one"}, {"dxp.txt", "two"}},
                    "'dup.txt' names the same file as 'dup.txt'.", nullptr, ZIP_CM_STORE, false, nullptr, nullptr,
                    "dxp.txt", "dup.txt"},
        RefusedCase{"SameNameInAnotherCase", {{"Data/Map.txt", "one"}, {"data/MAP.txt", "two"}},
                    "'data/MAP.txt' names the same file as 'Data/Map.txt'."},
        RefusedCase{"SameNameInAnotherCaseBeyondAscii", {{"\xC3\x89t\xC3\xA9.txt", "one"}, {"\xC3\xA9T\xC3\x89.txt", "two"}},
                    "'\xC3\xA9T\xC3\x89.txt' names the same file as '\xC3\x89t\xC3\xA9.txt'."},
        RefusedCase{"SameNameThroughDotDot", {{"a.txt", "one"}, {"x/../a.txt", "two"}},
                    "'x/../a.txt' names the same file as 'a.txt'."},
        RefusedCase{"SameNameThroughDot", {{"./b.txt", "one"}, {"b.txt", "two"}}, "'b.txt' names the same file as './b.txt'."},
        RefusedCase{"SameNameThroughDoubleSlash", {{"c/d.txt", "one"}, {"c//d.txt", "two"}},
                    "'c//d.txt' names the same file as 'c/d.txt'."},
        RefusedCase{"SameNameThroughBackslash", {{"e\\f.txt", "one"}, {"e/f.txt", "two"}},
                    "'e/f.txt' names the same file as 'e\\f.txt'."},
        // The launcher's own files, wherever a member would put them: the
        // properties file and its markers may sit in any folder of the game.
        RefusedCase{"VersionMarker", {{".launcher_remote_version.txt", "9.9"}},
                    "'.launcher_remote_version.txt' uses the name of a file the launcher keeps for itself."},
        RefusedCase{"ArchiveMarkerInTheClientFolder", {{"LiveServerClient/.launcher_remote_archive.txt", "x"}},
                    "'LiveServerClient/.launcher_remote_archive.txt' uses the name of a file the launcher keeps for "
                    "itself."},
        RefusedCase{"InstalledFilesRecordInAnotherCase", {{".Launcher_Installed_Files.TXT", "x"}},
                    "'.Launcher_Installed_Files.TXT' uses the name of a file the launcher keeps for itself."},
        RefusedCase{"RecordsTemporaryFile", {{".launcher_installed_files.txt.tmp", "x"}},
                    "'.launcher_installed_files.txt.tmp' uses the name of a file the launcher keeps for itself."},
        RefusedCase{"FileBelowAFolderNamedLikeTheSequenceRecord", {{".launcher_release_sequence.txt/x", "x"}},
                    "'.launcher_release_sequence.txt/x' uses the name of a file the launcher keeps for itself."},
        RefusedCase{"FolderNamedLikeTheLock", {{".launcher_update.lock/", ""}},
                    "'.launcher_update.lock/' uses the name of a file the launcher keeps for itself."},
        RefusedCase{"SetAsideList", {{"bin/.launcher_set_aside.txt", "x"}},
                    "'bin/.launcher_set_aside.txt' uses the name of a file the launcher keeps for itself."},
        // The clean-up after a killed update deletes these wherever it finds them.
        RefusedCase{"UpdateCopy", {{"data/textures.pak.update_tmp", "x"}},
                    "'data/textures.pak.update_tmp' ends like the launcher's own temporary files."},
        RefusedCase{"FileSetAside", {{"bin/client.dll.LAUNCHER_OLD", "x"}},
                    "'bin/client.dll.LAUNCHER_OLD' ends like the launcher's own temporary files."}),
    [](const auto& info) { return std::string(info.param.name); });

// A file the running client holds keeps the installation's version files as
// they were, so the next check compares again and, once the file is free,
// finishes the update.
TEST_F(UpdateCheck, LockedFileKeepsTheVersionFilesOldUntilTheUpdateCompletes) {
  configure(true);
  for (const auto* file : {"version.txt", "LiveServerClient/version.txt"}) write_file(install() / file, "1.2.2");
  write_file(install() / "LiveServerClient" / "qorvex.exe", "old client");
  // version.txt is first in the archive but must not be written first: it would call the
  // installation current while the client is still old.
  publish_archive({{"version.txt", "1.2.3"},
                   {"LiveServerClient/qorvex.exe", "new client"},
                   {"LiveServerClient/version.txt", "1.2.3"},
                   {"data.pak", "new data"}});
  replacer_ = [](const fs::path& temporary, const fs::path& destination) {
    if (destination.filename() == "qorvex.exe") {
      throw fs::filesystem_error("held by the client", temporary, destination,
                                 std::make_error_code(std::errc::permission_denied));
    }
    fs::rename(temporary, destination);
  };

  const UpdateResult held = run();
  EXPECT_FALSE(held.ok);
  EXPECT_THAT(held.message, ::testing::StartsWith("Downloaded 1.2.3, but 1 file(s) were locked"));
  // Files that could be replaced stay replaced. Only the version files are held back, so the
  // installation is mixed but still says it is old.
  EXPECT_EQ(read_file(install() / "data.pak"), "new data");
  EXPECT_EQ(read_file(install() / "version.txt"), "1.2.2");
  EXPECT_EQ(read_file(install() / "LiveServerClient" / "version.txt"), "1.2.2");
  EXPECT_FALSE(fs::exists(version_marker()));

  // An empty replacer brings back the real replacement, as if the client had been closed.
  replacer_ = {};
  expect_result(run(), true, "Updated to 1.2.3.");
  EXPECT_EQ(read_file(install() / "LiveServerClient" / "qorvex.exe"), "new client");
  EXPECT_EQ(read_file(install() / "version.txt"), "1.2.3");
  EXPECT_EQ(read_file(install() / "LiveServerClient" / "version.txt"), "1.2.3");
  // All version files now agree with the published text, so a third check has nothing to say.
  expect_result(run(), true, "");
}

// A game folder that takes no new file (under Program Files, a read-only
// copy) is found before anything is downloaded, and said once. The probe
// refuses as such a folder would: permissions stop no root.
TEST_F(UpdateCheck, FolderThatTakesNoNewFileIsToldOnceBeforeDownloading) {
  configure(true);
  write_file(install() / "version.txt", "1.2.2");
  publish_archive({{"version.txt", "1.2.3"}, {"a.txt", "a"}, {"b.txt", "b"}});
  std::vector<fs::path> probed;
  // Notes each folder it is asked about and refuses it, so the test can check both the question
  // and the answer.
  write_probe_ = [&](const fs::path& root) -> std::optional<std::string> {
    probed.push_back(root);
    return "Permission denied";
  };

  const UpdateResult result = run();

  EXPECT_FALSE(result.ok);
  // A refusal by the folder is a failure to report, unlike a player's skip, which is quiet.
  EXPECT_FALSE(result.skipped);
#ifdef _WIN32
  const std::string remedy = "start the launcher once as administrator";
#else
  const std::string remedy = "run the launcher once as a user who may write there";
#endif
  EXPECT_EQ(result.message, "The update can't be installed: the launcher may not write to the game folder " +
                                path_to_utf8(_resolve_install_paths(launcher()).first) + ".\n\nTo update the game, " +
                                remedy + ", or move the game to a folder you own. The game starts with the files it has.");
  // Rules out the ranged GET as well, so the probe has to come before the first request for the
  // archive, not just before the download.
  EXPECT_THAT(requests_of_run(), ::testing::Not(::testing::Contains(::testing::HasSubstr("game.zip"))));
  // One question for the whole installation, although the archive has three files. Being an
  // assertion, it also guards the access to the first element below.
  ASSERT_EQ(probed.size(), 1u);
  // The probe may get the path in its long form on Windows; shown_path() turns it back, and the
  // canonical form evens out different spellings of one folder.
  EXPECT_EQ(fs::weakly_canonical(shown_path(probed[0])), fs::weakly_canonical(install()));
  EXPECT_EQ(read_file(install() / "version.txt"), "1.2.2");
  EXPECT_FALSE(fs::exists(install() / "a.txt"));
  EXPECT_FALSE(fs::exists(version_marker()));
}

// A disk too small for the files to write stops the update before it writes
// a byte; the files it keeps don't count, one more copy of the largest does.
TEST_F(UpdateCheck, DiskTooSmallForTheFilesToWriteStopsTheUpdateBeforeWriting) {
  configure(true);
  write_file(install() / "version.txt", "1.2.2");
  // The same bytes as in the archive, so the file need not be written. Were it counted, 7,000
  // bytes could not be enough at the end.
  write_file(install() / "kept.bin", std::string(5000, 'k'));
  publish_archive({{"version.txt", "1.2.3"},
                   {"kept.bin", std::string(5000, 'k')},
                   {"big.bin", std::string(3000, 'b')},
                   {"small.bin", std::string(995, 's')}});
  std::uint64_t free = 0;
  std::vector<fs::path> asked;
  // Reads the variable by reference, so the later assignment of 7000 takes effect without setting
  // the function again.
  free_space_ = [&](const fs::path& path) {
    asked.push_back(path);
    return free;
  };

  // 5 + 3000 + 995 bytes to write, and 3000 beside them: 7 KB.
  free = 6999;
  const UpdateResult short_of_one = run();
  EXPECT_FALSE(short_of_one.ok);
  // Both amounts read 7.0 KB because the text rounds 6,999 bytes to one decimal; the comparison
  // itself is made in bytes.
  EXPECT_EQ(short_of_one.message, "Update download/apply failed: not enough free space on " +
                                      volume_name(install()) + " (7.0 KB needed, 7.0 KB free)");
  EXPECT_FALSE(fs::exists(install() / "big.bin"));
  EXPECT_FALSE(fs::exists(install() / "small.bin"));
  EXPECT_EQ(read_file(install() / "version.txt"), "1.2.2");
  EXPECT_FALSE(fs::exists(version_marker()));
  ASSERT_FALSE(asked.empty());
  // The last question concerns the disk that takes the files. Earlier ones may concern the disk
  // that takes the archive.
  EXPECT_EQ(fs::weakly_canonical(shown_path(asked.back())), fs::weakly_canonical(install()));

  // Exactly the amount needed is enough; one byte less was refused above.
  free = 7000;
  expect_result(run(), true, "Updated to 1.2.3.");
  EXPECT_EQ(read_file(install() / "big.bin"), std::string(3000, 'b'));
}

// A temporary folder on a disk too small for the whole archive gives way to
// the installation's disk; when that can't take it either, nothing is written.
TEST_F(UpdateCheck, ArchiveGoesToTheInstallationsDiskWhenTheTemporaryFoldersIsTooSmall) {
  configure(true);
  write_file(install() / "version.txt", "1.2.2");
  // Incompressible, so the archive arrives in many pieces and the check
  // comes while most of it is still on its way.
  std::string noise(512 * 1024, '\0');
  // The fixed seed gives the same bytes on every run, so the archive's size does not vary either.
  std::mt19937 random(7);
  for (char& byte : noise) byte = static_cast<char>(random());
  publish_archive({{"version.txt", "1.2.3"}, {"big.bin", noise}});
  const std::uint64_t archive_size = published_archive().size();
  std::uint64_t installation_free = 0;
  free_space_ = [&](const fs::path& path) -> std::uint64_t {
    // Half the archive's size lets neither the check nor the download succeed in the temporary
    // folder, and sends the update to the other disk.
    if (fs::weakly_canonical(shown_path(path)) == fs::weakly_canonical(temporary())) return archive_size / 2;
    return installation_free;
  };
  // Looks at the top level of a folder only, for the prefix that the archive's temporary file
  // carries in both places.
  auto update_copies = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (path_to_utf8(entry.path().filename()).starts_with("tallemor_update_")) {
        names.push_back(path_to_utf8(entry.path().filename()));
      }
    }
    return names;
  };

  // One byte short, so the second disk fails by the smallest margin. The message then names that
  // disk, not the temporary folder's.
  installation_free = archive_size - 1;
  const UpdateResult neither = run();
  EXPECT_FALSE(neither.ok);
  EXPECT_EQ(neither.message, "Update download/apply failed: not enough free space on " + volume_name(install()) +
                                 " (" + size_text(archive_size) + " needed, " + size_text(archive_size - 1) + " free)");
  EXPECT_EQ(read_file(install() / "version.txt"), "1.2.2");
  EXPECT_FALSE(fs::exists(install() / "big.bin"));
  EXPECT_THAT(update_copies(install()), IsEmpty());
  EXPECT_THAT(update_copies(temporary()), IsEmpty());

  installation_free = 1'000'000'000;
  // The failed run has left names in both lists; cleared, they show this run alone.
  installation_names_.clear();
  temporary_names_.clear();
  expect_result(run(), true, "Updated to 1.2.3.");
  EXPECT_EQ(read_file(install() / "big.bin"), noise);
  // The whole archive asked for twice: the first attempt's bytes lay on the small disk.
  EXPECT_THAT(requests_of_run(), ElementsAre("GET /version.txt", "GET /game.zip", "GET /game.zip", "GET /game.zip"));
  // On the installation's disk the archive gets the extra ".update_tmp" ending, the one the
  // clean-up after a killed update looks for inside the installation.
  EXPECT_THAT(installation_names_, ::testing::Contains(::testing::MatchesRegex("tallemor_update_.+\\.zip\\.update_tmp")));
  EXPECT_THAT(update_copies(install()), IsEmpty());
  EXPECT_THAT(update_copies(temporary()), IsEmpty());
}

// The version files, however their names are written, take their place only
// once every other file is on disk, and are flushed before the markers.
TEST_F(UpdateCheck, VersionFilesComeLastBetweenTwoFlushes) {
  configure(true);
  // The odd spellings check that a version file is recognized by the path it leads to and not by
  // its text in the archive.
  publish_archive({{"./version.txt", "1.2.3"},
                   {"a.txt", "a"},
                   {"LiveServerClient//version.txt", "1.2.3"},
                   {"b.txt", "b"}});
  std::vector<std::string> events;
  // Seams see the paths the updater uses, in their long form on Windows.
  auto relative = [this](const fs::path& file) { return fs::relative(shown_path(file), install()).generic_string(); };
  // Records the order and then does the rename, since the update relies on the file being in place
  // afterwards.
  replacer_ = [&](const fs::path& temporary, const fs::path& destination) {
    events.push_back("replace " + relative(destination));
    fs::rename(temporary, destination);
  };
  // Flushes nothing; it writes down which files it was given. The suffix appears if the marker is
  // already on disk, so the plain events expected below prove that both flushes came before it.
  flusher_ = [&](const fs::path&, const std::vector<fs::path>& files) {
    std::string event = "flush";
    for (const auto& file : files) event += " " + relative(file);
    events.push_back(event + (fs::exists(version_marker()) ? " after the marker" : ""));
  };

  expect_result(run(), true, "Updated to 1.2.3.");
  // Other files keep their archive order and are flushed together before the first version file
  // moves. After a power cut, a new version file on disk therefore means that the files it speaks
  // for are there as well.
  EXPECT_THAT(events, ElementsAre("replace a.txt", "replace b.txt", "flush a.txt b.txt", "replace version.txt",
                                  "replace LiveServerClient/version.txt",
                                  "flush version.txt LiveServerClient/version.txt"));
  EXPECT_EQ(read_file(version_marker()), "1.2.3");
}

TEST_F(UpdateCheck, AFailedFlushLeavesNoNewVersionFile) {
  configure(true);
  write_file(install() / "version.txt", "1.2.2");
  publish_archive({{"version.txt", "1.2.3"}, {"a.txt", "a"}});
  // Fails on the first flush, the one between the ordinary files and the version files.
  flusher_ = [](const fs::path& root, const std::vector<fs::path>&) {
    throw fs::filesystem_error("cannot flush the updated files to disk", root, std::make_error_code(std::errc::io_error));
  };
  const UpdateResult result = run();
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, ::testing::StartsWith("Update download/apply failed: "));
  EXPECT_THAT(result.message, ::testing::HasSubstr("cannot flush the updated files to disk"));
  // The version files wait for that flush to succeed, so the old text stands and the next check
  // tries again.
  EXPECT_EQ(read_file(install() / "version.txt"), "1.2.2");
  EXPECT_FALSE(fs::exists(version_marker()));
}

// The marker names what was installed: an archive whose own version file
// disagrees with the published text (published before it, or a stale copy)
// is reported, and the next check looks again.
TEST_F(UpdateCheck, ArchiveHoldingAnotherVersionLeavesNoMarker) {
  configure(true);
  // The line break after the version does not matter; the message quotes the trimmed text.
  publish_archive({{"LiveServerClient/version.txt", "1.2.2\n"}, {"a.txt", "a"}});
  expect_result(run(), false,
                "Update download/apply failed: the archive holds version '1.2.2' but the version file says '1.2.3'");
  EXPECT_FALSE(fs::exists(version_marker()));

  // The published text stays at 1.2.3. The new run downloads because the failed one left no
  // marker, not because of a new version.
  publish_archive({{"LiveServerClient/version.txt", "1.2.3\n"}, {"a.txt", "a"}});
  expect_result(run(), true, "Updated to 1.2.3.");
  EXPECT_EQ(read_file(version_marker()), "1.2.3");
}

// A second launcher on the installation waits for the first one's update,
// showing why, and may skip meanwhile; once the first is done it finds the
// update installed or does what is left.
TEST_F(UpdateCheck, ASecondLauncherWaitsForTheFirstUpdate) {
  configure(true);
  publish_archive({{"a.txt", "a"}});
  // Set on the second launcher's thread and polled on the test's, hence atomic.
  std::atomic<bool> waiting{false};
  // Replaces the fixture's callback, so it has to go on collecting the texts itself.
  progress_.on_text = [&](const std::string& text) {
    texts_.push_back(text);
    if (text == WAITING_FOR_OTHER_UPDATE_TEXT) waiting = true;
  };
  // Waits until the second launcher says that it is waiting, at most 20 seconds, and clears the
  // flag for the next round. A failed ASSERT_TRUE leaves only this lambda, so the test itself goes
  // on and still reaches its join.
  auto wait_for_the_wait = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!waiting && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(waiting);
    waiting = false;
  };
  // Lets the first round count as up to date once the marker names 1.2.3.
  write_vouching_record();

  // The first launcher finishes the update while the second waits.
  auto first = InstallationLock::try_take(install());
  ASSERT_TRUE(first);
  UpdateResult result;
  // run() blocks until the lock is free, so it needs a thread of its own while the test plays the
  // first launcher.
  std::thread second([&] { result = run(); });
  wait_for_the_wait();
  // The lock turns away a second holder even inside the same process, which is what lets one test
  // play both launchers.
  EXPECT_FALSE(InstallationLock::try_take(install()));
  // Written before the lock is released, or the second launcher could look too early and start the
  // update itself.
  write_file(version_marker(), "1.2.3");
  first.reset();
  second.join();
  // The marker appeared during the wait, so this result shows that the second launcher looks at
  // the installed version again once it has the lock.
  expect_result(result, true, "");
  EXPECT_THAT(texts_, ElementsAre("Checking for updates...", WAITING_FOR_OTHER_UPDATE_TEXT, "Launcher is up to date."));
  EXPECT_FALSE(fs::exists(install() / "a.txt"));

  // The first launcher stops short: the second does the update once it may.
  {
    std::lock_guard lock(mutex_);
    // Makes the marker with 1.2.3 out of date, so this time there is work left after the wait.
    version_body_ = "1.2.4";
  }
  first = InstallationLock::try_take(install());
  second = std::thread([&] { result = run(); });
  wait_for_the_wait();
  // Gives the second launcher time to write a.txt too early, should it not honor the lock.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(install() / "a.txt"));
  first.reset();
  second.join();
  expect_result(result, true, "Updated to 1.2.4.");
  EXPECT_EQ(read_file(install() / "a.txt"), "a");
  // The lock file is gone once both launchers are done.
  EXPECT_FALSE(fs::exists(install() / INSTALLATION_LOCK_FILE));

  // Skip while waiting.
  {
    std::lock_guard lock(mutex_);
    version_body_ = "1.2.5";
  }
  testing::TimedSkip skip;
  progress_.skip = skip.flag();
  // Held until the test ends, so the wait can be ended by the skip alone.
  first = InstallationLock::try_take(install());
  second = std::thread([&] { result = run(); });
  wait_for_the_wait();
  skip.press();
  second.join();
  EXPECT_LT(skip.since_pressed(), testing::SKIP_ANSWERED_WITHIN) << "the wait did not end soon after the skip";
  EXPECT_TRUE(result.skipped);
  // The skipped check changed nothing: the marker still has the version of the round before.
  EXPECT_EQ(read_file(version_marker()), "1.2.4");
}

// Links inside the installation are followed where they stay inside it; one
// that leads out (a folder the player moved to another disk) fails the update
// before anything is written, naming the member, and writes nothing there.
#ifndef _WIN32
TEST_F(UpdateCheck, AMemberBehindALinkLeadingOutFailsTheUpdate) {
  configure(true);
  const fs::path other_disk = dir_ / "other disk" / "Data";
  fs::create_directories(other_disk);
  fs::create_directory_symlink(other_disk, install() / "Data");
  write_file(install() / "old.txt", "old");
  // old.txt comes first and could be replaced without trouble; that it stays as it was shows that
  // links are looked at before the first write.
  publish_archive({{"old.txt", "new"}, {"Data/textures.pak", "new textures"}});
  const auto before = testing::tree_listing(install());

  expect_result(run(), false,
                "Update download/apply failed: 'Data/textures.pak' lies behind a link that leads out of the installation.");
  EXPECT_EQ(testing::tree_listing(install()), before);
  EXPECT_TRUE(fs::is_empty(other_disk));
  EXPECT_FALSE(fs::exists(version_marker()));
}

TEST_F(UpdateCheck, TwoNamesReachingOneFileThroughALinkAreRefused) {
  configure(true);
  fs::create_directories(install() / "data");
  // The target is relative and is resolved from the link's own folder, so alias leads to the data
  // folder beside it, inside the installation.
  fs::create_directory_symlink("data", install() / "alias");
  publish_archive({{"data/a.txt", "one"}, {"alias/a.txt", "two"}});
  // The two names differ as text and meet only once the link is followed, so the comparison has to
  // use the resolved path.
  expect_result(run(), false, "Update download/apply failed: 'alias/a.txt' names the same file as 'data/a.txt'.");
  EXPECT_FALSE(fs::exists(install() / "data" / "a.txt"));
}
#endif

// A player who skips mid-download keeps the installation as it was.
TEST_F(UpdateCheck, SkippingADownloadStopsItAndRecordsNothing) {
  server_.routes().Get("/slow.zip", [](const httplib::Request&, httplib::Response& response) {
    // Never ends the answer: about two bytes arrive every 200 ms, so a finished download cannot be
    // mistaken for an answered skip. The result of write() is returned so that the provider stops
    // once the client has gone.
    response.set_chunked_content_provider("application/zip", [](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(200ms);
      return sink.write("PK", 2);  // a byte now and then, never the end
    });
  });
  write_properties("gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=" +
                   server_.url("/version.txt") + "\ngameArchiveUrl=" + server_.url("/slow.zip") + "\n");
  write_file(install() / "old.txt", "old");
  const auto before = testing::tree_listing(install());
  testing::TimedSkip skip;
  progress_.skip = skip.flag();
  std::atomic<bool> receiving{false};
  // Takes the place of the fixture's callback and reports the first bytes received, so that the
  // skip falls into the download and not before it.
  progress_.on_amount = [&](ProgressPhase, std::uint64_t done, std::uint64_t) {
    if (done > 0) receiving = true;
  };
  std::thread player([&] {
    while (!receiving) std::this_thread::sleep_for(10ms);
    skip.press();
  });
  const UpdateResult result = run();
  // Read right after run() returns; reading it after the join would add the time the thread takes
  // to end.
  const auto answered = skip.since_pressed();
  player.join();
  EXPECT_LT(answered, testing::SKIP_ANSWERED_WITHIN) << "the download did not stop soon after the skip";
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.skipped);
  // A skip is not reported as an error: ok is false, but the message stays empty and skipped tells
  // the caller why.
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(testing::tree_listing(install()), before);
  EXPECT_FALSE(fs::exists(version_marker()));
  EXPECT_FALSE(fs::exists(launcher() / INSTALLED_FILES_RECORD));
  EXPECT_TRUE(fs::is_empty(temporary()));
}

// Skipped between two files: each file is its old or its new version, and
// nothing claims the new ones, so the next check updates again.
TEST_F(UpdateCheck, SkippingDuringExtractionLeavesEveryFileWholeAndTheNextCheckUpdates) {
  configure(true);
  std::vector<ZipEntry> entries;
  for (int i = 1; i <= 4; ++i) {
    write_file(install() / ("f" + std::to_string(i) + ".bin"), "old " + std::to_string(i));
    entries.push_back({"f" + std::to_string(i) + ".bin", testing::patterned_bytes(300 * 1024, static_cast<unsigned>(i))});
  }
  publish_archive(entries);
  testing::TimedSkip skip;
  progress_.skip = skip.flag();
  // Presses from inside the replacement, after the rename, so that exactly one file is new at that
  // moment whatever the machine's speed. The check for pressed() keeps a later replacement from
  // pressing again.
  replacer_ = [&](const fs::path& temporary, const fs::path& destination) {
    fs::rename(temporary, destination);
    if (!skip.pressed()) skip.press();  // the player presses Skip as the first file lands
  };
  const UpdateResult result = run();
  const auto answered = skip.since_pressed();
  EXPECT_TRUE(result.skipped);
  ASSERT_TRUE(skip.pressed());
  EXPECT_LT(answered, testing::SKIP_ANSWERED_WITHIN) << "the extraction did not stop soon after the skip";
  // The file that had landed stays new; a skip does not undo finished replacements.
  EXPECT_EQ(read_file(install() / "f1.bin"), entries[0].content);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(read_file(install() / ("f" + std::to_string(i) + ".bin")), "old " + std::to_string(i));
  EXPECT_FALSE(testing::has_leftover_temporary(install()));
  // f1.bin is new already, yet nothing may say so, or the next check would take the installation
  // for current.
  EXPECT_FALSE(fs::exists(version_marker()));
  EXPECT_TRUE(fs::is_empty(temporary()));

  // The skip stays pressed, so the next run would stop at once if it still had the flag.
  progress_.skip = nullptr;
  replacer_ = {};
  expect_result(run(), true, "Updated to 1.2.3.");
  // File names count from 1 and entries from 0, hence i - 1.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(read_file(install() / ("f" + std::to_string(i) + ".bin")), entries[i - 1].content);
}

// What a killed update left is removed when the next update starts; an
// archive a running update holds is not.
TEST_F(UpdateCheck, AnUpdateRemovesWhatAKilledOneLeft) {
  configure(true);
  // Has the prefix and ending of the launcher's own archives, while the file on the next line
  // lacks the prefix and has to survive.
  write_file(temporary() / "tallemor_update_k1ll3d.zip", std::string(4096, 'z'));
  write_file(temporary() / "someone_elses.zip", "not ours");
  write_file(install() / "bin" / "client.dll.update_tmp", "half a file");
  // Two folders down and not in the archive, so the clean-up has to search the whole installation
  // and not just the folders it writes to.
  write_file(install() / "deep" / "er" / "x.update_tmp", "half");
  publish_archive({{"bin/client.dll", "new"}});
  // Keeps the path after the archive object is gone, for the check that its file went with it.
  std::optional<fs::path> held;
  {
    // Lives across the whole run. The update has to tell this file from the leftover above,
    // although both lie in the same folder with the same kind of name.
    TemporaryArchive running;  // another launcher's update, still going
    held = running.path();
    expect_result(run(), true, "Updated to 1.2.3.");
    EXPECT_TRUE(fs::exists(*held));
  }
  // The archive deletes its file at the end of its scope; the other update had left it alone.
  EXPECT_FALSE(fs::exists(*held));
  EXPECT_FALSE(fs::exists(temporary() / "tallemor_update_k1ll3d.zip"));
  EXPECT_TRUE(fs::exists(temporary() / "someone_elses.zip"));
  EXPECT_FALSE(testing::has_leftover_temporary(install()));
  EXPECT_EQ(read_file(install() / "bin" / "client.dll"), "new");
}

// An archive the server doesn't have, or a download that is no archive, fails
// the update with the reason, records nothing and leaves no temporary file.
struct UnusableArchiveCase {
  const char* name;
  int status;
  const char* body;
  const char* message;
  // The texts show how far the update got: a missing archive ends at the download, a page in its
  // place is noticed when it is opened.
  std::vector<std::string> texts;
};

class UpdateCheckUnusableArchive : public UpdateCheck, public ::testing::WithParamInterface<UnusableArchiveCase> {};

TEST_P(UpdateCheckUnusableArchive, FailsAndLeavesNoTemporaryFile) {
  configure(true);
  {
    // The status and the body change in one locked block, so the handler sees them together.
    std::lock_guard lock(mutex_);
    archive_status_ = GetParam().status;
    archive_ = GetParam().body;
  }
  expect_result(run(), false, GetParam().message);
  EXPECT_THAT(texts_, ::testing::ElementsAreArray(GetParam().texts));
  EXPECT_FALSE(fs::exists(version_marker()));
  EXPECT_TRUE(fs::is_empty(temporary()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheckUnusableArchive,
    ::testing::Values(
        UnusableArchiveCase{"NotAnArchive", 200, "<html>a share page instead of the file</html>",
                            "Update download/apply failed: Could not open the update archive: Not a zip archive",
                            {"Checking for updates...", "Downloading update from Dropbox...", "Extracting update files..."}},
        UnusableArchiveCase{"MissingArchive", 404, "",
                            "Update download/apply failed: HTTP Error 404: Not Found",
                            {"Checking for updates...", "Downloading update from Dropbox..."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheck, UnusableVersionAddressBecomesTheReason) {
  // The address has a scheme that can't be fetched, so the version request fails before any server
  // answers.
  write_properties("gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=nosuch://host/version.txt\ngameArchiveUrl=" +
                   server_.url("/game.zip") + "\n");
  {
    std::lock_guard lock(mutex_);
    // Takes away the fallback as well. With a signature the check could go on and the reason would
    // not be shown.
    etag_.clear();
    modified_.clear();
    archive_length_ = false;
  }
  auto result = run();
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, ::testing::StartsWith("Could not fetch remote version: "));
  // A failed request must not be reported as a version file that came back empty.
  EXPECT_THAT(result.message, Not(::testing::HasSubstr("empty version file")));
}

TEST_F(UpdateCheck, TinyTimeOutsAreRaisedToFiveSeconds) {
  // The blanks around the second value check that it is trimmed before it is read as a number.
  write_properties("gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=" + server_.url("/version.txt") +
                   "\ngameArchiveUrl=" + server_.url("/game.zip") + "\nconnectTimeout=1\nreadTimeout= 1 \n");
  write_file(version_marker(), "1.2.3");
  write_vouching_record();
  {
    std::lock_guard lock(mutex_);
    // An answer after 1.5 seconds would break a limit of one second and fits well within five.
    version_delay_ = 1500ms;
  }
  expect_result(run(), true, "");
  EXPECT_THAT(texts_, ElementsAre("Checking for updates...", "Launcher is up to date."));
}

TEST_F(UpdateCheck, UnreadableLocalVersionFileReachesTheCaller) {
  configure(true);
  // A folder in the place of the version file exists but can't be read as a file.
  fs::create_directories(install() / "version.txt");
  // The exception passes through the check and is not turned into an UpdateResult, so a caller has
  // to be ready for both.
  EXPECT_THROW(run(), fs::filesystem_error);
}

// The whole trimmed text must be an optional sign followed by digits; "12ms", "1.5" and "- 3" give
// the fallback and not the number they begin with. A number too large for 64 bits is still a
// number: it becomes the largest value, not the fallback.
TEST(ToInt, ReadsTrimmedDecimalsElseTheFallback) {
  EXPECT_EQ(_to_int(" 1500 ", 7), 1500);
  EXPECT_EQ(_to_int("-20", 7), -20);
  EXPECT_EQ(_to_int("+20", 7), 20);
  EXPECT_EQ(_to_int(std::nullopt, 7), 7);
  EXPECT_EQ(_to_int("", 7), 7);
  EXPECT_EQ(_to_int("12ms", 7), 7);
  EXPECT_EQ(_to_int("1.5", 7), 7);
  EXPECT_EQ(_to_int("0x10", 7), 7);
  EXPECT_EQ(_to_int("- 3", 7), 7);
  EXPECT_EQ(_to_int("99999999999999999999999", 7), std::numeric_limits<std::int64_t>::max());
}

// The result keeps the order of the paths and drops repeats: a.txt and d.txt both hold 1.0, which
// appears once. The blank file and the missing one add nothing, and neither is an error.
TEST(VersionCandidates, TrimmedNonEmptyContentsOfExistingFiles) {
  TempDir dir;
  write_file(dir / "a.txt", " 1.0\n");
  write_file(dir / "b.txt", "  \n");
  // The byte 0xFF can't occur in UTF-8. It comes back as the replacement character, EF BF BD, so
  // one bad byte doesn't cost the whole text.
  write_file(dir / "c.txt", "2.0 \xFF");
  write_file(dir / "d.txt", "1.0");
  EXPECT_THAT(_read_version_candidates({dir / "a.txt", dir / "b.txt", dir / "missing.txt", dir / "c.txt", dir / "d.txt"}),
              ElementsAre("1.0", "2.0 \xEF\xBF\xBD"));
}

}  // namespace
}  // namespace tallemor
