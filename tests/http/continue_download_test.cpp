// A download cut short goes on where it stopped when the server can continue
// the same body, and starts again when it can't; the receive limit holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "http_client.h"
#include "local_http_server.h"
#include "temp_dir.h"

namespace tallemor::http {
namespace {

using namespace std::chrono_literals;
using tallemor::testing::LocalHttpServer;

std::string body_of_version(int version, std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(version)) % 251);
  return body;
}

struct ServerCase {
  const char* name;
  bool honours_ranges;
  bool names_version;        // sends an ETag
  bool weak;                 // the ETag is weak: no If-Range may carry it, a Range alone is honoured
  bool changes_after_cut;    // version 2 is served once the first answer was cut
  const char* expected_range;  // the Range of the second attempt, "" for none
  bool starts_again;
};

// Serves a body of 1 MB whose first answer stops at CUT.
class ContinueDownload : public ::testing::TestWithParam<ServerCase> {
 protected:
  static constexpr std::size_t SIZE = 1'000'000;
  static constexpr std::size_t CUT = 300'000;

  void SetUp() override {
    server_.routes().Get("/body", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      // Ranges are this server's own business, not the library's.
      const auto ranges = request.ranges;
      const_cast<httplib::Request&>(request).ranges.clear();
      ranges_asked_.push_back(request.get_header_value("Range"));
      if_ranges_.push_back(request.get_header_value("If-Range"));
      const std::string etag = (GetParam().weak ? "W/\"v" : "\"v") + std::to_string(version_) + "\"";
      const std::string body = body_of_version(version_, SIZE);
      if (GetParam().names_version) response.set_header("ETag", etag);
      if (!cut_done_) {
        cut_done_ = true;
        if (GetParam().changes_after_cut) version_ = 2;
        response.set_content_provider(SIZE, "application/octet-stream",
                                      [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        if (offset >= CUT) return false;  // closes the connection
                                        return sink.write(body.data() + offset, CUT - offset);
                                      });
        return;
      }
      const bool same = GetParam().weak ? !request.has_header("If-Range") : request.get_header_value("If-Range") == etag;
      if (GetParam().honours_ranges && ranges.size() == 1 && same) {
        const auto first = static_cast<std::size_t>(ranges[0].first);
        response.status = 206;
        response.set_header("Content-Range",
                            "bytes " + std::to_string(first) + "-" + std::to_string(SIZE - 1) + "/" + std::to_string(SIZE));
        response.set_content(body.substr(first), "application/octet-stream");
        return;
      }
      response.set_content(body, "application/octet-stream");
    });
    server_.start();
  }

  LocalHttpServer server_;
  tallemor::testing::TempDir dir_;
  std::mutex mutex_;
  int version_ = 1;
  bool cut_done_ = false;
  std::vector<std::string> ranges_asked_, if_ranges_;
};

TEST_P(ContinueDownload, TheSecondAttemptFinishesTheFile) {
  const auto destination = dir_ / "archive.zip";
  Request request;
  request.url = server_.url("/body");
  request.timeout = 10s;
  DownloadState state;
  std::vector<std::uint64_t> received;
  const TransferProgress progress = [&](std::uint64_t done, std::uint64_t) { received.push_back(done); };

  EXPECT_THROW(continue_download(request, destination, state, progress), ConnectionFailure);
  EXPECT_EQ(state.received, CUT);
  EXPECT_EQ(state.total, SIZE);
  continue_download(request, destination, state, progress);

  const int final_version = GetParam().changes_after_cut ? 2 : 1;
  EXPECT_EQ(tallemor::testing::read_file(destination), body_of_version(final_version, SIZE));
  EXPECT_EQ(state.received, SIZE);
  ASSERT_EQ(ranges_asked_.size(), 2u);
  EXPECT_EQ(ranges_asked_[1], GetParam().expected_range);
  if (*GetParam().expected_range != '\0') {
    EXPECT_EQ(if_ranges_[1], GetParam().weak ? "" : "\"v1\"");
  }
  const bool went_back = std::adjacent_find(received.begin(), received.end(), std::greater<>()) != received.end();
  EXPECT_EQ(went_back, GetParam().starts_again);
  EXPECT_EQ(received.back(), SIZE);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ContinueDownload,
    ::testing::Values(ServerCase{"HonoursRanges", true, true, false, false, "bytes=300000-", false},
                      ServerCase{"HonoursRangesOfAWeakETag", true, true, true, false, "bytes=300000-", false},
                      ServerCase{"BodyChanged", true, true, false, true, "bytes=300000-", true},
                      ServerCase{"IgnoresRanges", false, true, false, false, "bytes=300000-", true},
                      ServerCase{"NamesNoVersion", true, false, false, false, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the limit's own side is checked: a loaded machine may make any
// transfer slower, but none may come faster than the limit lets it (a fifth
// is left for libcurl's first burst).
TEST(ReceiveSpeed, TheLimitKeepsTheTransferFromComingFaster) {
  constexpr std::uint64_t LIMIT = 1'000'000;
  const std::string body = body_of_version(1, 2'000'000);  // about two seconds' worth
  LocalHttpServer server;
  server.routes().Get("/body", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  server.start();
  Request request;
  request.url = server.url("/body");
  request.timeout = 10s;
  request.max_receive_speed = LIMIT;

  const auto started = std::chrono::steady_clock::now();
  const Response response = perform_checked(request);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(response.body, body);
  EXPECT_GE(took.count(), 0.8 * static_cast<double>(body.size()) / static_cast<double>(LIMIT));
}

}  // namespace
}  // namespace tallemor::http
