/*
 * Runs the HTTP client against small servers on this machine and checks both what the caller gets
 * back and what the server saw. One fixture covers whole responses held in memory, another covers
 * bodies streamed into a file, and the tests without a fixture build their own server or use an
 * address where none answers. Handlers run on the server's threads, so what they record is either
 * locked, atomic or read once the answer has come back. Much of the checking is about the kind of
 * failure: an unreachable server, an error status, a bad request and a file-system fault must each
 * reach the caller as a different exception.
 */
#include "http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "local_http_server.h"
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include "self_signed_cert.h"
#endif
#include "temp_dir.h"

namespace tallemor::http {
namespace {

using namespace std::chrono_literals;
using tallemor::testing::LocalHttpServer;

// What a handler saw of the last request.
struct Seen {
  // Held while a handler writes. The tests read the fields without it, after perform has returned:
  // the handler records before it sets its answer, so the values are in place by then.
  std::mutex mutex;
  std::string method, target, user_agent, content_type, body;
  bool had_expect = false;
  std::vector<std::string> custom;

  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    method = req.method;
    target = req.target;
    user_agent = req.get_header_value("User-Agent");
    content_type = req.get_header_value("Content-Type");
    had_expect = req.has_header("Expect");
    // Emptied first, so that values of an earlier request don't add up with this one's. Reading by
    // index keeps repeated headers apart and in the order they came.
    custom.clear();
    for (std::size_t i = 0; i < req.get_header_value_count("X-Custom"); ++i) {
      custom.push_back(req.get_header_value("X-Custom", i));
    }
    body = req.body;
  }
};

class HttpClientTest : public ::testing::Test {
 protected:
  // The routes must be in place before the server starts. Each one stands for a kind of answer,
  // and the tests choose between them by path alone.
  void SetUp() override {
    auto& r = server_.routes();
    r.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
      seen_.record(req);
      res.set_header("X-Reply", "first");
      res.set_content("hello body", "text/plain");
    });
    r.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      seen_.record(req);
      res.status = 201;
      res.set_content(req.body, "application/octet-stream");
    });
    // httplib answers HEAD from a Get handler and cuts the content to a requested Range by itself,
    // so this one route serves the full, the HEAD and the ranged request.
    r.Get("/file", [](const httplib::Request&, httplib::Response& res) { res.set_content("0123456789", "text/plain"); });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("{\"error\": \"no such page\"}", "application/json");
    });
    r.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello", 302); });
    r.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    // Accepts the request but sends no byte while the gate is held. The handler owns a share of
    // the gate, so the gate lives as long as the route does, even after the fixture's own pointer
    // is gone.
    auto quiet = [gate = gate_](const httplib::Request&, httplib::Response& res) {
      gate->hold();
      res.set_content("too late", "text/plain");
    };
    r.Get("/quiet", quiet);
    r.Post("/quiet", quiet);
    r.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      // The provider is called again for each piece, so the count has to live outside it. It is
      // made anew per request and shared by the copies of the lambda.
      auto sent = std::make_shared<int>(0);
      res.set_chunked_content_provider("text/plain", [sent](std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(250ms);
        sink.write("x", 1);
        // Only done() ends a chunked body; returning true merely asks for the next call. The tenth
        // byte therefore closes a transfer of about 10 x 250 ms.
        if (++*sent == 10) sink.done();
        return true;
      });
    });
    server_.start();
  }
  // The gate opens before the server stops, so that a handler still held in /quiet can finish
  // instead of keeping its thread busy during the shutdown.
  void TearDown() override {
    gate_->release();
    server_.stop();
  }

  // The default of 10 s is far longer than a local answer needs; tests that are about the time-out
  // pass their own.
  Request get(const std::string& path, std::chrono::milliseconds timeout = 10s) {
    Request request;
    request.url = server_.url(path);
    request.timeout = timeout;
    return request;
  }

  LocalHttpServer server_;
  Seen seen_;
  std::shared_ptr<tallemor::testing::RequestGate> gate_ = std::make_shared<tallemor::testing::RequestGate>();
};

TEST_F(HttpClientTest, GetReturnsStatusHeadersAndBodyAndSendsTheLauncherAgent) {
  Request request = get("/hello");
  // The same name twice must arrive as two headers in this order, neither merged nor overwritten.
  request.headers = {{"X-Custom", "one"}, {"X-Custom", "two"}};
  Response response = perform(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hello body");
  // Header names are looked up without regard to case, and a header that wasn't sent gives nullopt
  // rather than an empty string.
  EXPECT_EQ(response.header("x-reply"), "first");
  EXPECT_EQ(response.header("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(response.header("X-Absent"), std::nullopt);
  EXPECT_EQ(seen_.user_agent, "TallemorLauncher/1.0");
  EXPECT_EQ(seen_.method, "GET");
  EXPECT_EQ(seen_.custom, (std::vector<std::string>{"one", "two"}));
}

TEST_F(HttpClientTest, PostSendsTheBodyByteForByte) {
  // The length is given because the text holds a zero byte: 15 bytes of JSON, the zero, "tail" and
  // 0xff make 21. Without it the string would end after the 15th byte and the test would no longer
  // cover binary bodies.
  const std::string body("{\"a\": \"\\u00e9\"}\0tail\xff", 21);
  Request request = get("/echo");
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  Response response = perform_checked(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, body);
  EXPECT_EQ(seen_.method, "POST");
  EXPECT_EQ(seen_.body, body);
  EXPECT_EQ(seen_.content_type, "application/json");
  EXPECT_EQ(seen_.user_agent, "TallemorLauncher/1.0");
  // An "Expect: 100-continue" header would make the client wait for the server's go-ahead before
  // it sends the body.
  EXPECT_FALSE(seen_.had_expect);
}

TEST_F(HttpClientTest, HeadAndRangedGetDescribeTheFileWithoutItsBody) {
  Request head = get("/file");
  head.method = "HEAD";
  Response described = perform_checked(head);
  EXPECT_EQ(described.status, 200);
  EXPECT_EQ(described.body, "");
  // The length describes the body a GET would bring, though none came: 10 for "0123456789".
  EXPECT_EQ(described.header("Content-Length"), "10");

  Request ranged = get("/file");
  // Asks for the first byte only. The number after the slash in Content-Range then tells the full
  // size, 10, without fetching the rest.
  ranged.headers = {{"Range", "bytes=0-0"}};
  Response first_byte = perform_checked(ranged);
  EXPECT_EQ(first_byte.status, 206);
  EXPECT_EQ(first_byte.body, "0");
  EXPECT_EQ(first_byte.header("Content-Range"), "bytes 0-0/10");
}

TEST_F(HttpClientTest, ErrorStatusKeepsItsBodyAndCheckedCallsThrowIt) {
  // The unchecked call treats an error status as an ordinary response; perform_checked turns the
  // same answer into an exception that carries status and body.
  Response response = perform(get("/missing"));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "{\"error\": \"no such page\"}");

  try {
    perform_checked(get("/missing"));
    FAIL() << "a 404 must throw";
  } catch (const HttpStatusError& error) {
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(error.body(), "{\"error\": \"no such page\"}");
    EXPECT_STREQ(error.what(), "HTTP Error 404: Not Found");
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndOnlyTheFinalResponseIsKept) {
  Response response = perform_checked(get("/old"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hello body");
  // The 302 did carry a Location header. Its absence here shows that headers of the answers in
  // between are dropped, not gathered into the final response.
  EXPECT_EQ(response.header("Location"), std::nullopt);
  EXPECT_EQ(response.header("X-Reply"), "first");

  // An endless redirect chain is a fault of the server, not an unreachable one.
  try {
    // /loop redirects to itself, so only the client's own limit on redirects ends this call.
    // ConnectionFailure is caught ahead of Error, so that a wrong kind of failure is reported as
    // such instead of passing on to the message check.
    perform(get("/loop"));
    FAIL() << "a redirect loop must throw";
  } catch (const ConnectionFailure&) {
    FAIL() << "a redirect loop is not a connection failure";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("redirect"), std::string::npos) << error.what();
  }
}

TEST_F(HttpClientTest, AServerThatStopsAnsweringTimesOutAsAConnectionFailure) {
  EXPECT_THROW(perform(get("/quiet", 1000ms)), ConnectionFailure);
  Request post = get("/quiet", 1000ms);
  post.method = "POST";
  // The server reads the whole body before the handler holds the answer back, so this covers the
  // wait after sending, while the GET above covers a request without a body.
  post.body = std::string(5000, 'p');
  EXPECT_THROW(perform(post), ConnectionFailure);
}

// Ten bytes spread over about 2.5 s: the time-out bounds each wait between
// them, not the whole transfer, whatever its size.
struct TrickleCase {
  const char* name;
  std::chrono::milliseconds timeout;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HttpClientTrickle : public HttpClientTest, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(HttpClientTrickle, ATransferThatKeepsMovingDoesNotTimeOut) {
  Response response = perform_checked(get("/trickle", GetParam().timeout));
  EXPECT_EQ(response.body, "xxxxxxxxxx");
}

// The names become part of the test names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    TimeOuts, HttpClientTrickle,
    ::testing::Values(
        // Each byte comes within the 1 s limit.
        TrickleCase{"EachWaitWithinTheTimeOut", 1000ms},
        // A saturated configuration value; it once overflowed the stall check
        // and failed the first pause at once.
        TrickleCase{"TheLongestTimeOut", std::chrono::milliseconds::max()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpConnectionFailures, RefusedAndUnresolvableServersAreConnectionFailures) {
  Request refused;
  // Nothing listens on this port, so the connection is refused at once. The second address ends in
  // .invalid, a domain reserved never to resolve, and fails one step earlier, at the name lookup.
  refused.url = "http://127.0.0.1:" + std::to_string(tallemor::testing::unused_local_port()) + "/";
  refused.timeout = 5s;
  EXPECT_THROW(perform(refused), ConnectionFailure);

  Request unknown_host;
  unknown_host.url = "http://no-such-host.invalid/";
  unknown_host.timeout = 5s;
  EXPECT_THROW(perform(unknown_host), ConnectionFailure);
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
TEST(HttpConnectionFailures, AnUntrustedCertificateIsRefusedAsAConnectionFailure) {
  auto credentials = tallemor::testing::make_self_signed_cert();
  LocalHttpServer server(std::make_unique<httplib::SSLServer>(credentials.cert.get(), credentials.key.get()), "https");
  // Set on the server's thread and read on the test's. It must stay false: the handshake fails
  // before any request is sent, so the handler is never reached.
  std::atomic<bool> served{false};
  server.routes().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    served = true;
    res.set_content("secret", "text/plain");
  });
  server.start();

  Request request;
  request.url = server.url("/");
  request.timeout = 5s;
  try {
    perform(request);
    FAIL() << "a self-signed certificate must be refused";
  } catch (const ConnectionFailure& failure) {
    // The message has to name the certificate; otherwise a server that simply failed to answer
    // would pass as well.
    EXPECT_NE(std::string(failure.what()).find("certificate"), std::string::npos) << failure.what();
  }
  EXPECT_FALSE(served);
}
#endif

TEST(HttpRequests, UnsupportedMethodsAndHeaderLineBreaksAreRefusedBeforeSending) {
  Request request;
  request.url = "http://127.0.0.1:1/";
  request.method = "DELETE";
  // invalid_argument shows that the check comes before any connection is tried, which would fail
  // in another way. The method then goes back to GET so that the header alone is at fault in the
  // second call.
  EXPECT_THROW(perform(request), std::invalid_argument);
  request.method = "GET";
  request.headers = {{"X-Injected", "a\r\nHost: elsewhere"}};
  EXPECT_THROW(perform(request), std::invalid_argument);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before set() runs, because the pointer from getenv may not survive a
    // change to the environment. An empty optional means the variable was unset, which differs
    // from set but empty.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value.c_str());
  }
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }

 private:
  // A null value removes the variable. On Windows _putenv_s does that when given an empty string.
  void set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_, value ? value : "");
#else
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
#endif
  }
  // Kept as a pointer and used again in the destructor, so the name must outlive the object, as a
  // string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HttpProxy, TheEnvironmentsProxyCarriesPlainHttpRequests) {
  LocalHttpServer proxy;
  std::mutex mutex;
  std::string target, user_agent;
  proxy.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    target = req.target;
    user_agent = req.get_header_value("User-Agent");
    res.set_content("via proxy", "text/plain");
  });
  proxy.start();

  // libcurl reads the proxy for plain http from the lower-case name only. The variable must be set
  // before the request is made.
  ScopedEnv http_proxy("http_proxy", proxy.url(""));
  Request request;
  request.url = "http://updates.example.invalid/game/version.txt";
  request.timeout = 5s;
  Response response = perform_checked(request);
  EXPECT_EQ(response.body, "via proxy");
  std::lock_guard lock(mutex);
  // A proxy gets the full address in the request line, not just the path. The host can't be
  // resolved, so the answer can only have come through the proxy.
  EXPECT_EQ(target, "http://updates.example.invalid/game/version.txt");
  EXPECT_EQ(user_agent, "TallemorLauncher/1.0");
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = server_.routes();
    r.Get("/big", [this](const httplib::Request&, httplib::Response& res) { res.set_content(big_, "application/zip"); });
    r.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/zip", [this](std::size_t offset, httplib::DataSink& sink) {
        // The offset counts the bytes sent so far. With 3145745 bytes this gives 31 pieces of
        // 100000 and a last one of 45745, after which done() ends the body.
        const std::size_t n = std::min<std::size_t>(100000, big_.size() - offset);
        sink.write(big_.data() + offset, n);
        if (offset + n == big_.size()) sink.done();
        return true;
      });
    });
    r.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    r.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 410;
      res.set_content("archive withdrawn", "text/plain");
    });
    r.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big", 301); });
    server_.start();
    // Filled before any request is made, so no handler reads it half done. The pattern repeats
    // every 251 bytes, which doesn't divide the piece size, so a lost or swapped piece changes the
    // content.
    for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>((i * 131) % 251);
  }

  // Declared before the server, so it is destroyed after it: the handlers read it through the
  // fixture.
  std::string big_ = std::string(3 * 1024 * 1024 + 17, '\0');
  LocalHttpServer server_;
  tallemor::testing::TempDir dir_;
};

TEST_F(DownloadTest, BodyStreamsIntoTheFileWithProgress) {
  for (const char* path : {"/big", "/chunked", "/moved"}) {
    SCOPED_TRACE(path);
    const auto destination = dir_ / "update.zip";
    tallemor::testing::write_file(destination, "old content that is longer than nothing");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    download_to_file(server_.url(path), destination, 10s,
                     [&](std::uint64_t received, std::uint64_t total) { reports.emplace_back(received, total); });
    EXPECT_EQ(tallemor::testing::read_file(destination), big_);
    ASSERT_GT(reports.size(), 1u) << "the body arrives in several chunks";
    // Strictly rising counts mean no report is repeated and none starts again at zero.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);
    EXPECT_EQ(reports.back().first, big_.size());
    // A chunked answer has no Content-Length, so its total is reported as 0, meaning unknown.
    const std::uint64_t expected_total = std::string_view(path) == "/chunked" ? 0 : big_.size();
    EXPECT_EQ(reports.back().second, expected_total);
  }
}

TEST_F(DownloadTest, AnEmptyBodyStillLeavesAnEmptyFile) {
  const auto destination = dir_ / "empty.txt";
  tallemor::testing::write_file(destination, "previous");
  // No body byte arrives to trigger a write, so the file must be emptied all the same; otherwise
  // "previous" would remain.
  download_to_file(server_.url("/empty"), destination, 10s);
  EXPECT_TRUE(std::filesystem::exists(destination));
  EXPECT_EQ(tallemor::testing::read_file(destination), "");
}

TEST_F(DownloadTest, AnErrorStatusThrowsAndLeavesTheDestinationAlone) {
  const auto destination = dir_ / "update.zip";
  tallemor::testing::write_file(destination, "previous");
  try {
    download_to_file(server_.url("/gone"), destination, 10s);
    FAIL() << "a 410 must throw";
  } catch (const HttpStatusError& error) {
    EXPECT_EQ(error.status(), 410);
    EXPECT_EQ(error.body(), "archive withdrawn");
    EXPECT_STREQ(error.what(), "HTTP Error 410: Gone");
  }
  // The old content survives only if the destination is left unopened until the status is known;
  // the error's body goes into the exception instead.
  EXPECT_EQ(tallemor::testing::read_file(destination), "previous");

  const auto never_created = dir_ / "never.zip";
  EXPECT_THROW(download_to_file(server_.url("/gone"), never_created, 10s), HttpStatusError);
  EXPECT_FALSE(std::filesystem::exists(never_created));
}

TEST_F(DownloadTest, AnUnwritableDestinationIsAFileSystemError) {
  // The parent folder is missing and isn't created by the download. The fault is reported as one
  // of the disk, not of the connection.
  const auto destination = dir_ / "no-such-folder" / "update.zip";
  EXPECT_THROW(download_to_file(server_.url("/big"), destination, 10s), std::filesystem::filesystem_error);
}

TEST_F(DownloadTest, AFailingProgressCallbackStopsTheTransfer) {
  const auto destination = dir_ / "update.zip";
  int calls = 0;
  EXPECT_THROW(download_to_file(server_.url("/chunked"), destination, 10s,
                                [&](std::uint64_t, std::uint64_t) {
                                  ++calls;
                                  throw std::runtime_error("cancelled");
                                }),
               std::runtime_error);
  // The exception has to get past libcurl's C code and reach the caller, with no further report
  // after it, though the route would go on sending pieces.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tallemor::http
