/*
 * Runs the account client against HTTP servers on the local machine and checks both the exact
 * requests sent and how replies and failures surface. The account tests write a server's address
 * into launcher.properties in a temporary folder and pass that folder to the client; the online
 * count tests pass a URL directly. Handlers run on server threads, so the fixtures keep recorded
 * requests and scripted replies behind a mutex. The failure tests tell ConnectionFailure, for an
 * exchange that could not be completed, from AccountServiceError, for a service that was reached
 * but gave no usable reply.
 */
#include "account_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "defaults.h"
#include "errors.h"
#include "local_http_server.h"
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include "self_signed_cert.h"
#endif
#include "temp_dir.h"

namespace tallemor {
namespace {

using json = nlohmann::json;
using tallemor::testing::LocalHttpServer;
using tallemor::testing::TempDir;

void write_properties(const TempDir& base, const std::string& text) {
  tallemor::testing::write_file(base / "launcher.properties", text);
}

// Replaces the whole properties file, so a test can move to another address midway. Without
// `timeout` the setting is left out and the client's default applies.
void point_at(const TempDir& base, const std::string& login_url, const std::string& timeout = "") {
  write_properties(base, "accountApiUrl=" + login_url + "\n" + (timeout.empty() ? "" : "accountApiTimeout=" + timeout + "\n"));
}

// The message of the AccountServiceError that `call` throws.
template <typename Call>
std::string service_error_of(Call&& call) {
  // Each outcome becomes a string, so a wrong exception type or a missing failure shows up as a
  // readable mismatch. AccountServiceError is caught first because the general handler would take
  // it too.
  try {
    call();
  } catch (const AccountServiceError& error) {
    return error.what();
  } catch (const std::exception& other) {
    return std::string("unexpected failure: ") + other.what();
  }
  return "no failure";
}

TEST(ApiConfig, ComesFreshFromThePropertiesOnEveryCall) {
  TempDir base;
  // No properties file has been written yet, so both values are the built-in ones.
  ApiConfig defaults = _launcher_api_config(base.path());
  EXPECT_EQ(defaults.url, DEFAULT_ACCOUNT_API_URL);
  EXPECT_EQ(defaults.timeout_ms, 15000);

  // The cases cover spaces around keys and values, an escaped colon (one backslash in the file),
  // and an empty address, which falls back to the default. "soon" and "1.5" are not whole numbers
  // and give 15000, while "+7_500" gives 7500. A negative time-out is passed on as it is, and one
  // too large for 64 bits stops at INT64_MAX.
  struct Case {
    const char* properties;
    const char* url;
    std::int64_t timeout_ms;
  } cases[] = {
      {"accountApiUrl=http://a.example/api/launcher/login\naccountApiTimeout=2000\n", "http://a.example/api/launcher/login",
       2000},
      {"accountApiUrl = https\\://b.example/login \naccountApiTimeout = soon\n", "https://b.example/login", 15000},
      {"accountApiUrl=\naccountApiTimeout=+7_500\n", DEFAULT_ACCOUNT_API_URL.data(), 7500},
      {"accountApiTimeout=1.5\n", DEFAULT_ACCOUNT_API_URL.data(), 15000},
      {"accountApiTimeout=-20\n", DEFAULT_ACCOUNT_API_URL.data(), -20},
      {"accountApiTimeout=007\n", DEFAULT_ACCOUNT_API_URL.data(), 7},
      {"accountApiTimeout=99999999999999999999999\n", DEFAULT_ACCOUNT_API_URL.data(), INT64_MAX},
  };
  // One folder is rewritten for each case, so a value remembered from an earlier call would fail
  // the next.
  for (const auto& c : cases) {
    write_properties(base, c.properties);
    ApiConfig config = _launcher_api_config(base.path());
    EXPECT_EQ(config.url, c.url) << c.properties;
    EXPECT_EQ(config.timeout_ms, c.timeout_ms) << c.properties;
  }
}

// Records every POST and answers from a scripted table keyed by the first
// path segment, so each case gets its own "service address".
class ScriptedService : public ::testing::Test {
 protected:
  // The defaults are what a key without a script gets: status 200 and a successful reply.
  struct Reply {
    int status = 200;
    std::string body = R"({"ok": true})";
  };
  struct Received {
    std::string path, body, content_type;
    // Counted apart from the value, because reading the header alone would not reveal that it was
    // sent twice.
    std::size_t user_agents = 0;
    std::string user_agent;
  };

  void SetUp() override {
    server_.routes().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      received_.push_back({req.path, req.body, req.get_header_value("Content-Type"),
                           req.get_header_value_count("User-Agent"), req.get_header_value("User-Agent")});
      // For "/case3/login" the second slash is at 6, so 5 characters from position 1 give "case3".
      // With no second slash the length is huge and substr stops at the end of the path.
      const std::string key = req.path.substr(1, req.path.find('/', 1) - 1);
      // Looks before indexing, since operator[] would add an empty entry for an unknown key.
      const Reply reply = replies_.count(key) ? replies_[key] : Reply{};
      res.status = reply.status;
      res.set_content(reply.body, "application/json");
    });
    // Started only once the route is in place, because the server's threads read the routes
    // without a lock.
    server_.start();
  }

  void script(const std::string& key, int status, std::string body) {
    std::lock_guard lock(mutex_);
    replies_[key] = {status, std::move(body)};
  }
  // Returns a copy made under the lock, so the caller can examine it while the server goes on
  // recording. Before the first request it is empty.
  Received last() {
    std::lock_guard lock(mutex_);
    return received_.empty() ? Received{} : received_.back();
  }

  TempDir base_;
  LocalHttpServer server_;
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<Received> received_;
};

TEST_F(ScriptedService, EveryOperationSendsItsExactBodyToTheSiblingEndpoint) {
  point_at(base_, server_.url("/api/launcher/login"));
  const std::string email = "j\xC3\xB6rg@example.net";
  const std::string password = "p\"w\\\xF0\x9F\x90\x89";  // quote, backslash, a dragon beyond the basic plane
  const std::string base = server_.url("");
  // Bodies are compared as text, which pins the order of the keys, the space after each colon and
  // comma, and the escaping of everything outside ASCII. The character id is 2^53 + 1: passing
  // through a double would turn its final 3 into a 2.
  struct Case {
    std::function<void()> call;
    const char* path;
    const char* body;
  } cases[] = {
      {[&] { fetch_account_characters(base_.path(), email, password); }, "/api/launcher/login",
       R"({"email": "j\u00f6rg@example.net", "password": "p\"w\\\ud83d\udc09"})"},
      {[&] { create_account_character(base_.path(), email, password, "\xC3\x89lodie \xE5\xA4\xAA", "Mage", "Female"); },
       "/api/launcher/create-character",
       R"({"email": "j\u00f6rg@example.net", "password": "p\"w\\\ud83d\udc09", "name": "\u00c9lodie \u592a", "class": "Mage", "gender": "Female"})"},
      {[&] { delete_account_character(base_.path(), email, password, 9007199254740993); },
       "/api/launcher/delete-character",
       R"({"email": "j\u00f6rg@example.net", "password": "p\"w\\\ud83d\udc09", "character_id": 9007199254740993})"},
      {[&] { change_account_password(base_.path(), email, password, "n\xC3\xAAw\tpass"); }, "/api/launcher/change-password",
       R"({"email": "j\u00f6rg@example.net", "password": "p\"w\\\ud83d\udc09", "new_password": "n\u00eaw\tpass"})"},
      {[&] { change_account_email(base_.path(), email, password, "new@example.net"); }, "/api/launcher/change-email",
       R"({"email": "j\u00f6rg@example.net", "password": "p\"w\\\ud83d\udc09", "new_email": "new@example.net"})"},
      {[&] { request_account_password_reset(base_.path(), email); }, "/api/launcher/request-password-reset",
       R"({"email": "j\u00f6rg@example.net"})"},
  };
  for (const auto& c : cases) {
    c.call();
    // The handler records a request before answering it, so once the call has returned, the newest
    // entry is the one it sent.
    const Received received = last();
    EXPECT_EQ(received.path, c.path);
    EXPECT_EQ(received.body, c.body) << c.path;
    EXPECT_EQ(received.content_type, "application/json");
    EXPECT_EQ(received.user_agents, 1u);
    EXPECT_EQ(received.user_agent, "TallemorLauncher/1.0");
  }
}

TEST_F(ScriptedService, SiblingsAreFoundFromTheLastSlashOfTheLoginAddress) {
  point_at(base_, server_.url("/api/launcher/login"));
  delete_account_character(base_.path(), "a@b.c", "pw", 1);
  EXPECT_EQ(last().path, "/api/launcher/delete-character");
  // Extra slashes before the endpoint's name are dropped; the path received has just one.
  _post_api(base_.path(), "//change-email", {{"email", "a@b.c"}});
  EXPECT_EQ(last().path, "/api/launcher/change-email");

  // With a slash at the end, nothing follows the last slash, so "login" stays in the path and the
  // endpoint is added below it.
  point_at(base_, server_.url("/api/launcher/login/"));
  delete_account_character(base_.path(), "a@b.c", "pw", 1);
  EXPECT_EQ(last().path, "/api/launcher/login/delete-character");
}

TEST_F(ScriptedService, StatusesAndBodiesBecomeTheExactMessages) {
  // For an error status, a non-empty "message" wins over "error", and the bare status is the last
  // resort. Null, 0 and empty strings count as absent, while the number 42 becomes text. A
  // successful status needs a JSON object, but "ok": false inside it is no exception: the reply is
  // passed on for the caller to judge.
  struct Case {
    int status;
    std::string body;
    std::string message;  // of the AccountServiceError, or "" for a reply passed on
  } cases[] = {
      {403, R"({"ok": false, "message": "", "error": "Account locked."})", "Account locked."},
      {403, R"({"ok": false, "message": "", "error": ""})", "API request failed: HTTP 403"},
      {403, "<html><body>Forbidden</body></html>", "API request failed: HTTP 403"},
      {403, "", "API request failed: HTTP 403"},
      {401, R"({"ok": false, "message": "Invalid email or password."})", "Invalid email or password."},
      {500, R"({"message": "Down for maintenance.", "error": "db"})", "Down for maintenance."},
      {503, R"({"message": null, "error": 0})", "API request failed: HTTP 503"},
      {400, R"({"message": 42})", "42"},
      {404, R"(["not", "an", "object"])", "API request failed: HTTP 404"},
      {200, "not json at all", "API returned invalid JSON."},
      {200, "", "API returned invalid JSON."},
      {200, R"({"ok": true)", "API returned invalid JSON."},
      {200, R"([{"ok": true}])", "API returned an unexpected reply."},
      {200, R"("ok")", "API returned an unexpected reply."},
      {200, "null", "API returned an unexpected reply."},
      {200, R"({"ok": false, "message": "Name taken."})", ""},
      {201, R"({"ok": true})", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // A key for each case gives it an address of its own, so no reply scripted for an earlier case
    // can answer it.
    const std::string key = "case" + std::to_string(i);
    script(key, c.status, c.body);
    point_at(base_, server_.url("/" + key + "/login"));
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    if (c.message.empty()) {
      // The reply must come back whole, with no field added or lost.
      EXPECT_EQ(request_account_password_reset(base_.path(), "a@b.c"), json::parse(c.body));
    } else {
      EXPECT_EQ(service_error_of([&] { request_account_password_reset(base_.path(), "a@b.c"); }), c.message);
    }
  }
}

TEST_F(ScriptedService, RepliesAreDecodedAsUtf8WithBadBytesReplaced) {
  // The lone byte E9 begins a UTF-8 sequence that the following space breaks off, so it becomes
  // U+FFFD (EF BF BD). The valid pair C3 A9 after it must survive.
  script("bytes", 200, "{\"ok\": true, \"message\": \"caf\xE9 \xC3\xA9\"}");
  point_at(base_, server_.url("/bytes/login"));
  EXPECT_EQ(request_account_password_reset(base_.path(), "a@b.c")["message"], "caf\xEF\xBF\xBD \xC3\xA9");
  // The same replacement has to happen on the way into an exception's message, not only in replies
  // passed on.
  script("bad", 409, "{\"message\": \"d\xFFj\xC3\xA0 vu\"}");
  point_at(base_, server_.url("/bad/login"));
  EXPECT_EQ(service_error_of([&] { request_account_password_reset(base_.path(), "a@b.c"); }),
            "d\xEF\xBF\xBDj\xC3\xA0 vu");
}

TEST_F(ScriptedService, LoginRepliesBecomeAnAccountAndRecords) {
  // A false, zero or missing "ok" gives a null id and no records, even when the reply carries
  // both. Values such as "yes" and 1 count as true. A missing id stays null without costing the
  // characters, ids may be numbers or strings, and in the mixed list " (Ann) " is trimmed to "Ann"
  // while the 3 is skipped.
  struct Case {
    std::string body;
    json account_id;
    std::vector<std::string> names;
  } cases[] = {
      {R"({"ok": false, "message": "Wrong password", "account_id": 5, "characters": ["A"]})", nullptr, {}},
      {R"({"ok": 0, "account_id": 5})", nullptr, {}},
      {R"({"account_id": 5, "characters": ["Ann"]})", nullptr, {}},
      {R"({"ok": true, "characters": ["Ann"]})", nullptr, {"Ann"}},
      {R"({"ok": true, "account_id": 7})", 7, {}},
      {R"({"ok": "yes", "account_id": "acc-7", "characters": null})", "acc-7", {}},
      {R"({"ok": 1, "account_id": 7, "characters": [" (Ann) ", 3, {"name": "Bo", "class_flags": 8192}]})", 7,
       {"Ann", "Bo"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = "login" + std::to_string(i);
    script(key, 200, cases[i].body);
    point_at(base_, server_.url("/" + key + "/login"));
    auto [account_id, records] = fetch_account_characters(base_.path(), "a@b.c", "pw");
    EXPECT_EQ(account_id, cases[i].account_id) << cases[i].body;
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record.name);
    EXPECT_EQ(names, cases[i].names) << cases[i].body;
  }
}

TEST(AccountConnection, UnreachableServicesAreConnectionFailuresNotServiceErrors) {
  TempDir base;
  // Nothing listens on this port, so the connection itself fails before any HTTP is spoken.
  point_at(base, "http://127.0.0.1:" + std::to_string(tallemor::testing::unused_local_port()) + "/api/launcher/login");
  EXPECT_THROW(fetch_account_characters(base.path(), "a@b.c", "pw"), ConnectionFailure);

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  // The server would answer with a valid login, so only the client's refusal of a certificate it
  // has no reason to trust can make the call fail.
  auto credentials = tallemor::testing::make_self_signed_cert();
  LocalHttpServer tls(std::make_unique<httplib::SSLServer>(credentials.cert.get(), credentials.key.get()), "https");
  tls.routes().Post(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok": true, "account_id": 1})", "application/json");
  });
  tls.start();
  point_at(base, tls.url("/api/launcher/login"));
  EXPECT_THROW(fetch_account_characters(base.path(), "a@b.c", "pw"), ConnectionFailure);
#endif
}

TEST(AccountConnection, ASilentServiceTimesOutAfterAtLeastFiveSeconds) {
  TempDir base;
  // Shared with the handler, which runs on a server thread and keeps its own reference.
  auto gate = std::make_shared<tallemor::testing::RequestGate>();
  LocalHttpServer silent;
  silent.routes().Post(".*", [gate](const httplib::Request&, httplib::Response& res) {
    gate->hold();
    res.set_content("{}", "application/json");
  });
  silent.start();
  // 2000 ms configured; the floor of 5 s applies.
  point_at(base, silent.url("/api/launcher/login"), "2000");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(fetch_account_characters(base.path(), "a@b.c", "pw"), ConnectionFailure);
  // Asks for slightly less than 5 s to allow for timer rounding, yet far more than the 2 s
  // configured, so it fails if the floor is not applied.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
  // Lets the held handler finish before `silent` is destroyed. The checks above are EXPECTs, which
  // don't leave the test early, so this line is reached even when they fail.
  gate->release();
}

// A server that keeps a request alive by trickling bytes, or sends far more
// than any reply: neither may hold sign-in or memory, whatever the no-progress limit.
class EndlessService {
 public:
  EndlessService() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      // The path picks the behaviour: "/huge/" gets one oversized body, anything else the trickle.
      if (req.path.find("/huge/") != std::string::npos) {
        // Readable as a reply or a page, were it not for its size.
        const std::string readable =
            req.method == "POST" ? R"({"ok": false})" : R"(<span class="pill"><strong>7</strong> online</span>)";
        // 2 << 20 is 2,097,152 spaces. JSON allows leading white space, so only a limit on size
        // can make the client refuse this reply.
        res.set_content(std::string(2 << 20, ' ') + readable, "application/json");
        return;
      }
      // A space every 0.3 s for half a minute, then an empty object.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      res.set_chunked_content_provider("application/json", [this, until](std::size_t, httplib::DataSink& sink) {
        // Waits in three slices of 100 ms, so a stop is noticed within about a tenth of a second.
        for (int i = 0; i < 3 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Ends the body as valid JSON, so a client that sat out the half minute would get a reply
        // and the tests expecting an exception would fail.
        if (std::chrono::steady_clock::now() >= until) {
          sink.write("{}", 2);
          sink.done();
          return true;
        }
        // Returning false ends the transfer, either on a stop or when the client has gone.
        return !stop_ && sink.write(" ", 1);
      });
    };
    server_.routes().Post(".*", handler);
    server_.routes().Get(".*", handler);
    server_.start();
  }
  ~EndlessService() {
    // Set before stopping the server, so a trickle still under way ends soon instead of running
    // out its half minute.
    stop_ = true;
    server_.stop();
  }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  // Declared before the server so that it is destroyed after it: the handlers read this flag.
  std::atomic<bool> stop_{false};
  LocalHttpServer server_;
};

TEST(AccountConnection, TricklingAndOversizedRepliesAreCutOff) {
  TempDir base;
  EndlessService service;
  // The account time-out bounds the whole exchange, not only each silence.
  point_at(base, service.url("/trickle/api/launcher/login"), "5000");
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(fetch_account_characters(base.path(), "a@b.c", "pw"), ConnectionFailure);
  // The bound lies well above the 5 s limit, to spare slow machines, and well below the 30 s the
  // server would go on for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  started = std::chrono::steady_clock::now();
  // The page with the player count is read by another function with its own limit, so it is tried
  // against the same trickle.
  EXPECT_THROW(fetch_online_player_count_from(service.url("/trickle/online.php"), 5.0), ConnectionFailure);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));

  // No time-out is given: size must stop this exchange, not time. The service was reached, so the
  // account call reports a service error and not a connection failure.
  point_at(base, service.url("/huge/api/launcher/login"));
  EXPECT_THROW(fetch_account_characters(base.path(), "a@b.c", "pw"), AccountServiceError);
  EXPECT_THROW(fetch_online_player_count_from(service.url("/huge/online.php"), 5.0), Error);
}

TEST(AccountConnection, AServiceThatRedirectsForeverIsAServiceError) {
  TempDir base;
  LocalHttpServer looping;
  // Status 307 makes the client repeat the POST with its method kept, so each redirect arrives at
  // this same route again.
  looping.routes().Post(".*", [](const httplib::Request& req, httplib::Response& res) { res.set_redirect(req.path, 307); });
  looping.start();
  point_at(base, looping.url("/api/launcher/login"));
  // Each wrong outcome has its own message: FAIL leaves the test at once, whether the call
  // returned normally or blamed the connection.
  try {
    fetch_account_characters(base.path(), "a@b.c", "pw");
    FAIL() << "a redirect loop must fail";
  } catch (const ConnectionFailure&) {
    FAIL() << "the service was reached";
  } catch (const AccountServiceError&) {
  }
}

class OnlinePage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The number in the path is an index into `pages_`, so a test chooses its page by address
    // alone.
    server_.routes().Get(R"(/page/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      user_agent_ = req.get_header_value("User-Agent");
      const auto& page = pages_.at(std::stoul(req.matches[1]));
      res.status = page.first;
      res.set_content(page.second, "text/html");
    });
    server_.start();
  }
  // Turns every outcome into text, so one list can hold counts and failures alike. HttpStatusError
  // is handled first so that its status appears, not its message.
  std::string read_count(std::size_t page) {
    try {
      return std::to_string(fetch_online_player_count_from(server_.url("/page/" + std::to_string(page)), 5.0));
    } catch (const HttpStatusError& error) {
      return "HTTP " + std::to_string(error.status());
    } catch (const Error& error) {
      return error.what();
    }
  }

  // The first three are readable: plain, in capitals, and after bytes that are not UTF-8, where
  // the first of two counts wins and 0 is a valid one. The next three differ slightly from the
  // expected markup: single quotes, no digits, and a space before the inner tag.
  std::vector<std::pair<int, std::string>> pages_{
      {200, R"(<p>Now: <span class="pill"><strong>17</strong> online</span></p>)"},
      {200, R"(<SPAN CLASS="PILL"><STRONG>3</STRONG> ONLINE</SPAN>)"},
      {200, "\xFF\xFE<span class=\"pill\"><strong>0</strong> online</span> <span class=\"pill\"><strong>9</strong> online</span>"},
      {200, R"(<span class='pill'><strong>17</strong> online</span>)"},
      {200, R"(<span class="pill"><strong></strong> online</span>)"},
      {200, R"(<span class="pill"> <strong>4</strong> online</span>)"},
      {404, "gone"},
  };
  LocalHttpServer server_;
  std::mutex mutex_;
  std::string user_agent_;
};

TEST_F(OnlinePage, TheFirstPillOnThePageGivesTheCount) {
  // Matched to `pages_` by position, so a page added or moved there needs the same change here.
  const std::vector<std::string> expected{"17",
                                          "3",
                                          "0",
                                          "Could not read online player count.",
                                          "Could not read online player count.",
                                          "Could not read online player count.",
                                          "HTTP 404"};
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    EXPECT_EQ(read_count(i), expected[i]) << pages_[i].second;
  }
  std::lock_guard lock(mutex_);
  // Holds the header of the last request, the one answered with 404.
  EXPECT_EQ(user_agent_, "TallemorLauncher/1.0");
}

}  // namespace
}  // namespace tallemor
