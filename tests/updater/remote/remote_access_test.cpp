#include "remote_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "errors.h"
#include "local_server.h"
#include "temp_dir.h"
#include "version_files.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::LocalServer;
using testing::TempDir;

constexpr auto SHORT_TIMEOUT = 1000ms;

// A port that nothing listens on any more.
std::string refused_url() {
  httplib::Server server;
  int port = server.bind_to_any_port("127.0.0.1");
  server.stop();
  return "http://127.0.0.1:" + std::to_string(port) + "/gone";
}

TEST(RemoteText, DecodesTheBodyReplacingBadBytesAndSendsTheUserAgent) {
  LocalServer server;
  std::string agent;
  server.routes().Get("/version.txt", [&](const httplib::Request& request, httplib::Response& response) {
    agent = request.get_header_value("User-Agent");
    response.set_content(" 1.2\xFF\n", "text/plain");
  });
  server.start();

  EXPECT_EQ(_read_text_from_url(server.url("/version.txt"), SHORT_TIMEOUT), " 1.2\xEF\xBF\xBD\n");
  EXPECT_EQ(agent, "TallemorLauncher/1.0");
}

TEST(RemoteText, FailuresReachTheCaller) {
  LocalServer server;
  server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& response) {
    server.stall(10s);
    response.set_content("late", "text/plain");
  });
  server.start();

  try {
    _read_text_from_url(server.url("/missing"), SHORT_TIMEOUT);
    ADD_FAILURE() << "a 404 must fail";
  } catch (const HttpStatusError& failure) {
    EXPECT_EQ(failure.status(), 404);
  }
  EXPECT_THROW(_read_text_from_url(refused_url(), SHORT_TIMEOUT), ConnectionFailure);
  EXPECT_THROW(_read_text_from_url(server.url("/stall"), SHORT_TIMEOUT), ConnectionFailure);
}

TEST(RemoteDownload, StreamsTheBodyIntoTheFileAndReportsProgress) {
  const std::string body = testing::patterned_bytes(5 << 20, 11);
  LocalServer server;
  server.routes().Get("/game.zip", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/zip");
  });
  server.start();
  TempDir dir;
  testing::write_file(dir / "game.zip", "previous, longer content that must go");

  std::uint64_t last_received = 0, last_total = 0;
  _download_file(server.url("/game.zip"), dir / "game.zip", TransferPolicy{SHORT_TIMEOUT, 0, {}}, [&](std::uint64_t received, std::uint64_t total) {
    last_received = received;
    last_total = total;
  });

  EXPECT_EQ(testing::read_file(dir / "game.zip"), body);
  EXPECT_EQ(last_received, body.size());
  EXPECT_EQ(last_total, body.size());
  EXPECT_THROW(_download_file(server.url("/missing.zip"), dir / "other.zip", TransferPolicy{SHORT_TIMEOUT, 0, {}}), HttpStatusError);
}

// How the archive's server answers, and the signature that gives.
struct SignatureCase {
  const char* name;
  bool refuse_head;
  bool etag;
  bool modified;
  bool length;  // a body of known length rather than a chunked one
  const char* expected;
};

class ArchiveSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(ArchiveSignature, ComesFromTheResponseHeaders) {
  const auto& param = GetParam();
  LocalServer server;
  std::vector<std::string> ranges;
  server.routes().Get("/game.zip", [&](const httplib::Request& request, httplib::Response& response) {
    ranges.push_back(request.get_header_value("Range"));
    if (param.refuse_head && request.method == "HEAD") {
      response.status = 405;
      return;
    }
    if (param.etag) response.set_header("ETag", " \"abc-1\" ");
    if (param.modified) response.set_header("Last-Modified", "Wed, 01 May 2024 10:00:00 GMT");
    if (param.length) {
      response.set_content(std::string(12345, 'z'), "application/zip");
    } else {
      response.set_chunked_content_provider("application/zip", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("zzz", 3);
        sink.done();
        return true;
      });
    }
  });
  server.start();

  EXPECT_EQ(_read_remote_archive_signature(server.url("/game.zip"), SHORT_TIMEOUT), param.expected);
  if (param.refuse_head) {
    EXPECT_THAT(server.requests(), ElementsAre("HEAD /game.zip", "GET /game.zip"));
    EXPECT_THAT(ranges, ElementsAre("", "bytes=0-0"));
  } else {
    EXPECT_THAT(server.requests(), ElementsAre("HEAD /game.zip"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ArchiveSignature,
    ::testing::Values(
        SignatureCase{"AllThreeInOrder", false, true, true, true,
                      "etag=\"abc-1\"|modified=Wed, 01 May 2024 10:00:00 GMT|size=12345"},
        SignatureCase{"LengthOnly", false, false, false, true, "size=12345"},
        SignatureCase{"EtagWithoutLength", false, true, false, false, "etag=\"abc-1\""},
        SignatureCase{"NothingUsable", false, false, false, false, ""},
        // The ranged answer's own length is 1; the total after "/" in Content-Range counts.
        SignatureCase{"HeadRefusedRangeTotal", true, false, true, true, "modified=Wed, 01 May 2024 10:00:00 GMT|size=12345"},
        SignatureCase{"HeadRefusedNoMetadata", true, false, false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArchiveSignatureFailures, NeverThrowAndAnswerEmpty) {
  LocalServer server;
  std::atomic<int> stalled{0};
  server.routes().Get("/stall.zip", [&](const httplib::Request&, httplib::Response& response) {
    ++stalled;
    server.stall(10s);
    response.set_content("late", "application/zip");
  });
  server.start();

  EXPECT_EQ(_read_remote_archive_signature(server.url("/missing.zip"), SHORT_TIMEOUT), "");
  EXPECT_EQ(_read_remote_archive_signature(refused_url(), SHORT_TIMEOUT), "");
  EXPECT_EQ(_read_remote_archive_signature(server.url("/stall.zip"), SHORT_TIMEOUT), "");
  // Both the HEAD and the ranged GET were tried before giving up.
  EXPECT_EQ(stalled, 2);
  EXPECT_THAT(server.requests(), ElementsAre("HEAD /missing.zip", "GET /missing.zip", "HEAD /stall.zip", "GET /stall.zip"));
}

// The update check compares the signature with the marker it wrote last time,
// read back as trimmed UTF-8 text; a signature that reads back differently
// would make every launch download the whole archive again.
TEST(ArchiveSignatureMarker, ReadsBackAsWrittenWhateverTheHeaderBytes) {
  struct Case {
    const char* what;
    std::vector<http::Header> headers;
    const char* expected;
  };
  const std::vector<Case> cases{
      {"Latin-1 date", {{"Last-Modified", "Mi, 01 M\xE4r 2024 10:00:00 GMT"}},
       "modified=Mi, 01 M\xEF\xBF\xBDr 2024 10:00:00 GMT"},
      {"stray byte at the end of the length", {{"Content-Length", "12\xFF"}}, "size=12\xEF\xBF\xBD"},
      {"cut multi-byte sequence in the tag", {{"ETag", "\"v\xC3\""}, {"Content-Length", "5"}},
       "etag=\"v\xEF\xBF\xBD\"|size=5"},
      {"plain ASCII stays as sent", {{"etag", " \"abc\" "}, {"Content-Range", "bytes 0-0/77"}}, "etag=\"abc\"|size=77"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string signature = archive_signature_from_headers(c.headers);
    EXPECT_EQ(signature, c.expected) << c.what;
    write_marker_quietly(dir.path() / "marker.txt", signature);
    EXPECT_EQ(read_trimmed_text(dir.path() / "marker.txt"), signature) << c.what;
  }
}

TEST(ArchiveSignatureFailures, RangeIgnoredDoesNotFetchTheWholeArchive) {
  // HEAD refused, and the range ignored: a plain 200 with the whole body.
  constexpr std::size_t SIZE = 256u << 20;
  LocalServer server;
  std::atomic<std::size_t> sent{0};
  std::string asked_range;
  server.routes().Get("/game.zip", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "HEAD") {
      response.status = 403;
      return;
    }
    asked_range = request.get_header_value("Range");
    // cpp-httplib would cut a content provider's body to the asked range
    // whatever status is set; taken out of its hands, the whole archive goes
    // out as a server that ignores ranges sends it.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.status = 200;
    response.set_header("ETag", "\"big\"");
    response.set_content_provider(SIZE, "application/zip",
                                  [&](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                    static const std::string block(1 << 20, 'z');
                                    auto n = std::min(length, block.size());
                                    if (!sink.write(block.data(), n)) return false;
                                    sent += n;
                                    return true;
                                  });
  });
  server.start();

  EXPECT_EQ(_read_remote_archive_signature(server.url("/game.zip"), SHORT_TIMEOUT),
            "etag=\"big\"|size=" + std::to_string(SIZE));
  server.release_stalls();
  EXPECT_EQ(asked_range, "bytes=0-0");
  EXPECT_LT(sent.load(), SIZE / 2);
}

TEST(RemoteText, AVersionTextOverItsLimitIsRefusedUnread) {
  // The limit the README promises, written out rather than taken from the code.
  constexpr std::size_t LIMIT = 64 * 1024;
  // An address pointing at the archive by mistake.
  LocalServer server;
  server.routes().Get("/game.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(LIMIT + 1, 'z'), "application/zip");
  });
  server.routes().Get("/version.txt", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(LIMIT, '7'), "text/plain");
  });
  server.start();
  EXPECT_THROW(_read_text_from_url(server.url("/game.zip"), SHORT_TIMEOUT), Error);
  EXPECT_EQ(_read_text_from_url(server.url("/version.txt"), SHORT_TIMEOUT).size(), LIMIT);
}

}  // namespace
}  // namespace tallemor
