// Every request of an update asks a cache on the way to check with the
// server: a player's proxy that answers with its copy of an older version
// text would have the launcher call itself up to date.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "archive_ranges.h"
#include "local_server.h"
#include "remote_access.h"
#include "temp_dir.h"

namespace tallemor {
namespace {

using namespace std::chrono_literals;

// Copies of the header values, because the request itself lasts only as long as the handler's
// call.
struct SeenRequest {
  std::string method;
  std::string cache_control;
  std::string pragma;
};

struct FreshCase {
  const char* name;
  // The folder is for a case that writes a file; the others ignore it.
  std::function<void(const std::string& url, const std::filesystem::path& folder)> ask;
};

// GoogleTest finds this by argument lookup and shows the case's name in place of the raw bytes of
// the struct.
void PrintTo(const FreshCase& request, std::ostream* out) { *out << request.name; }

class FreshRequests : public ::testing::TestWithParam<FreshCase> {};

TEST_P(FreshRequests, AskCachesToCheckWithTheServer) {
  testing::LocalServer server;
  std::mutex mutex;
  std::vector<SeenRequest> seen;
  // httplib routes HEAD requests to Get handlers too, so a request for the headers alone is also
  // recorded here.
  server.routes().Get("/game.zip", [&](const httplib::Request& request, httplib::Response& response) {
    {
      // The handler runs on the server's threads while the test's own thread reads the list later,
      // so both take the mutex.
      std::lock_guard lock(mutex);
      seen.push_back({request.method, request.get_header_value("Cache-Control"), request.get_header_value("Pragma")});
    }
    // This tag and the 4096 bytes below must agree with the identity given in the ArchiveMembers
    // case.
    response.set_header("ETag", "\"one\"");
    response.set_content(std::string(4096, 'z'), "application/zip");
  });
  server.start();
  testing::TempDir folder;

  GetParam().ask(server.url("/game.zip"), folder.path());

  std::lock_guard lock(mutex);
  // Without this, a reader that sent nothing would pass, as the loop below would have nothing to
  // check.
  ASSERT_FALSE(seen.empty());
  for (const auto& request : seen) {
    SCOPED_TRACE(request.method);
    EXPECT_EQ(request.cache_control, "no-cache");
    EXPECT_EQ(request.pragma, "no-cache");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FreshRequests,
    ::testing::Values(FreshCase{"VersionText",
                                [](const std::string& url, const std::filesystem::path&) {
                                  _read_text_from_url(url, 5s);
                                }},
                      FreshCase{"ArchiveDescription",
                                [](const std::string& url, const std::filesystem::path&) {
                                  _read_remote_archive_signature(url, 5s);
                                }},
                      FreshCase{"ArchiveEnd",
                                [](const std::string& url, const std::filesystem::path&) {
                                  ArchiveRanges(url, TransferPolicy{}, nullptr).read_tail(100);
                                }},
                      FreshCase{"ArchiveMembers",
                                [](const std::string& url, const std::filesystem::path&) {
                                  // The identity is filled in by hand, so this reader needs no
                                  // earlier request; bytes 1000 to 1099 lie well inside the 4096.
                                  ArchiveRanges(url, TransferPolicy{}, ArchiveIdentity{"\"one\"", true, 4096, {"\"one\"", ""}, "\"one\""}, nullptr)
                                      .read(1000, 100, [](std::string_view) {});
                                }},
                      FreshCase{"WholeArchive",
                                [](const std::string& url, const std::filesystem::path& folder) {
                                  _download_file(url, folder / "game.zip", TransferPolicy{}, {}, nullptr);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor
