// A server that answers a range request with a 200 and the whole of a large
// body: every reader of ranges gives up at its first bytes and closes the
// connection, instead of reading a body it can't use to its end.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "archive_ranges.h"
#include "errors.h"
#include "local_server.h"
#include "read_ahead.h"

namespace tallemor {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t MiB = 1024 * 1024;
// Far more than loopback sockets buffer between the two ends.
constexpr std::uint64_t BODY_SIZE = 1024 * MiB;
constexpr std::uint64_t AT_MOST_SENT = 64 * MiB;

// Answers every GET with 200 and BODY_SIZE bytes written in pieces, counting
// the bytes the socket took until the client let go.
class WholeBodyServer {
 public:
  WholeBodyServer() {
    server_.routes().Get("/game.zip", [this](const httplib::Request& request, httplib::Response& response) {
      const_cast<httplib::Request&>(request).ranges.clear();
      response.status = 200;
      response.set_header("ETag", "\"whole\"");
      response.set_content_provider(
          BODY_SIZE, "application/zip",
          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::string piece(std::min<std::uint64_t>(64 * 1024, BODY_SIZE - offset), 'z');
            if (!sink.write(piece.data(), piece.size())) return false;
            std::lock_guard lock(mutex_);
            sent_ += piece.size();
            return true;
          },
          [this](bool) {
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
          });
    });
    server_.start();
  }

  std::string url() const { return server_.url("/game.zip"); }

  // The bytes the answer got out before it ended; nothing when it did not end.
  std::optional<std::uint64_t> sent_once_ended() {
    std::unique_lock lock(mutex_);
    // Only a guard against a hang: the answer ends as soon as its writes fail.
    if (!changed_.wait_for(lock, 120s, [this] { return ended_; })) return std::nullopt;
    return sent_;
  }

 private:
  testing::LocalServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t sent_ = 0;
  bool ended_ = false;
};

struct ReaderCase {
  const char* name;
  // Asks the server for a range through one of the readers; must throw RangesUnusable.
  void (*ask)(const std::string& url, const TransferPolicy& policy);
};

const ArchiveIdentity STRONG{"\"whole\"", true, BODY_SIZE, {"\"whole\"", ""}, "\"whole\""};
const ArchiveIdentity WEAK{"W/\"whole\"", true, BODY_SIZE, {"W/\"whole\"", ""}, ""};

class RangeAnsweredWhole : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RangeAnsweredWhole, IsAbandonedAtItsFirstBytes) {
  WholeBodyServer server;
  TransferPolicy policy{10s, 0, {}};
  int retries = 0;
  policy.retry.pause = [&](std::chrono::seconds, const http::CancelFlag*) { ++retries; };

  EXPECT_THROW(GetParam().ask(server.url(), policy), RangesUnusable);

  const auto sent = server.sent_once_ended();
  ASSERT_TRUE(sent.has_value()) << "the answer never ended";
  EXPECT_LT(*sent, AT_MOST_SENT) << "the body was read on after its status";
  EXPECT_EQ(retries, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, RangeAnsweredWhole,
    ::testing::Values(
        ReaderCase{"TheArchivesEnd",
                   [](const std::string& url, const TransferPolicy& policy) {
                     ArchiveRanges(url, policy, nullptr).read_tail(128 * 1024);
                   }},
        ReaderCase{"APieceUnderIfRange",
                   [](const std::string& url, const TransferPolicy& policy) {
                     ArchiveRanges(url, policy, STRONG, nullptr).read(MiB, 4 * MiB, [](std::string_view) {});
                   }},
        ReaderCase{"APieceOfAWeaklyNamedArchive",
                   [](const std::string& url, const TransferPolicy& policy) {
                     ArchiveRanges(url, policy, WEAK, nullptr).read(MiB, 4 * MiB, [](std::string_view) {});
                   }},
        ReaderCase{"TheReadAheadStream",
                   [](const std::string& url, const TransferPolicy& policy) {
                     ReadAhead stream(url, policy, WEAK, {{MiB, 512 * MiB}}, 16 * MiB, nullptr);
                     char byte = 0;
                     stream.read(MiB, &byte, 1);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor
