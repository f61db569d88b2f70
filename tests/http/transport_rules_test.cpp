// Which addresses requests go to, how long bodies may be, and stopping a
// transfer on the player's word.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "http_client.h"
#include "local_http_server.h"
#include "redirect_rules.h"
#include "temp_dir.h"

namespace tallemor::http {
namespace {

using namespace std::chrono_literals;
using tallemor::testing::LocalHttpServer;

// One redirect to judge: a request of this method at `from` is told to go to `to`.
struct RedirectCase {
  const char* name;
  const char* method;
  const char* from;
  const char* to;
  bool allowed;
};

class RedirectRules : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectRules, DecideWhetherARedirectIsFollowed) {
  const auto& c = GetParam();
  // refused_redirect gives the reason for a refusal as text, so an empty result means the redirect
  // may be followed.
  EXPECT_EQ(detail::refused_redirect(c.method, c.from, c.to).empty(), c.allowed) << c.from << " -> " << c.to;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectRules,
    ::testing::Values(
        RedirectCase{"GetToAnotherHost", "GET", "http://a.example/x", "https://b.example/y", true},
        RedirectCase{"GetHttpToHttp", "GET", "http://a.example/x", "http://b.example/y", true},
        RedirectCase{"HttpsNeverToHttp", "GET", "https://a.example/x", "http://a.example/x", false},
        RedirectCase{"HeadHttpsNeverToHttp", "HEAD", "HTTPS://a.example/x", "http://b.example/x", false},
        RedirectCase{"NoFileScheme", "GET", "http://a.example/x", "file:///etc/passwd", false},
        RedirectCase{"NoFtp", "GET", "https://a.example/x", "ftp://a.example/x", false},
        RedirectCase{"PostSameOrigin", "POST", "https://a.example/api/login", "https://A.example:443/api/v2/login", true},
        RedirectCase{"PostToAnotherHost", "POST", "https://a.example/api/login", "https://b.example/api/login", false},
        RedirectCase{"PostToAnotherPort", "POST", "http://a.example/api/login", "http://a.example:8080/api/login", false},
        RedirectCase{"PostToAnotherScheme", "POST", "http://a.example/api/login", "https://a.example/api/login", false}),
    [](const auto& info) { return std::string(info.param.name); });

// 301 and 302 turn a POST into a GET, which drops the body, while 307 and 308 keep the method.
// HEAD stays HEAD even on a 303, so no body is asked for.
TEST(RedirectRules, RedirectsChangeTheMethodAsBrowsersDo) {
  EXPECT_EQ(detail::method_after_redirect("POST", 302), "GET");
  EXPECT_EQ(detail::method_after_redirect("POST", 301), "GET");
  EXPECT_EQ(detail::method_after_redirect("POST", 307), "POST");
  EXPECT_EQ(detail::method_after_redirect("POST", 308), "POST");
  EXPECT_EQ(detail::method_after_redirect("HEAD", 303), "HEAD");
  EXPECT_EQ(detail::method_after_redirect("GET", 303), "GET");
}

class TransportRules : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = first_.routes();
    r.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname", 302); });
    // The test picks the target through the query. Status 307 is what makes this a real check, as
    // it asks the client to repeat the POST with its body.
    r.Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(std::string(req.get_param_value("to")), 307);
    });
    r.Post("/here", [](const httplib::Request& req, httplib::Response& res) { res.set_content("here: " + req.body, "text/plain"); });
    r.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(200 * 1024, 'b'), "text/plain"); });
    r.Get("/big-error", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(std::string(200 * 1024, 'e'), "text/plain");
    });
    r.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(300ms);
        // A failed write returns false, which ends the handler once the client has gone; otherwise
        // the endless body would keep its thread.
        return sink.write("x", 1);  // a byte now and then, never the end
      });
    });
    first_.start();
    // Whatever body reaches the second server is kept, so an empty string afterwards shows that
    // nothing was passed on.
    other_.routes().Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
      other_body_ = req.body;
      res.set_content("{}", "application/json");
    });
    other_.start();
  }

  Request request(const std::string& method, const std::string& url) {
    Request result;
    result.method = method;
    result.url = url;
    result.timeout = 10s;
    return result;
  }

  LocalHttpServer first_;
  LocalHttpServer other_;
  std::string other_body_;
};

TEST_F(TransportRules, OnlyHttpAndHttpsAreRequestedAtFirstOrAfterARedirect) {
  tallemor::testing::TempDir dir;
  tallemor::testing::write_file(dir / "secret.txt", "local file");
  for (const std::string& url : {"file://" + (dir / "secret.txt").generic_string(), std::string("ftp://127.0.0.1/x"),
                                std::string("dict://127.0.0.1/x")}) {
    EXPECT_THROW(perform(request("GET", url)), Error) << url;
  }
  // This line makes sure that something is thrown; the repeat below looks only at which kind it is
  // and what it says.
  EXPECT_THROW(perform(request("GET", first_.url("/to-file"))), Error);
  try {
    perform(request("GET", first_.url("/to-file")));
  } catch (const ConnectionFailure&) {
    ADD_FAILURE() << "a refused redirect is no connection failure";
  } catch (const Error& refused) {
    EXPECT_NE(std::string(refused.what()).find("http or https"), std::string::npos) << refused.what();
  }
}

TEST_F(TransportRules, APostIsNeverSentOnToAnotherServer) {
  // Another port of the same host is another server.
  Request post = request("POST", first_.url("/login?to=") + other_.url("/login"));
  post.body = "{\"password\":\"secret\"}";
  EXPECT_THROW(perform(post), Error);
  EXPECT_EQ(other_body_, "");

  // On the same server the body travels on with the request.
  post.url = first_.url("/login?to=/here");
  // The relative target resolves against the first server, so the origin is unchanged and /here
  // gets the same POST.
  Response answer = perform_checked(post);
  EXPECT_EQ(answer.body, "here: {\"password\":\"secret\"}");
}

TEST_F(TransportRules, BodiesOverTheirLimitsAreRefusedOrCut) {
  Request text = request("GET", first_.url("/big"));
  // The body is 204800 bytes and the limit 65536. A good answer over its limit is refused outright
  // rather than handed over cut short, and 0 switches the limit off.
  text.max_body = 64 * 1024;
  EXPECT_THROW(perform(text), Error);
  text.max_body = 0;
  EXPECT_EQ(perform(text).body.size(), 200u * 1024);

  // The README's limit on error pages, written out rather than taken from the code.
  constexpr std::size_t ERROR_PAGE_LIMIT = 64 * 1024;
  // An error page is cut instead of refused, so that the status still reaches the caller. The
  // checked call carries the same shortened body in its exception.
  Response error_page = perform(request("GET", first_.url("/big-error")));
  EXPECT_EQ(error_page.status, 500);
  EXPECT_EQ(error_page.body, std::string(ERROR_PAGE_LIMIT, 'e'));
  try {
    perform_checked(request("GET", first_.url("/big-error")));
    ADD_FAILURE() << "a 500 must throw";
  } catch (const HttpStatusError& failure) {
    EXPECT_EQ(failure.body().size(), ERROR_PAGE_LIMIT);
  }
}

TEST_F(TransportRules, ACancelledTransferStopsThoughTheServerKeepsTrickling) {
  CancelFlag cancel{false};
  Request slow = request("GET", first_.url("/trickle"));
  slow.cancel = &cancel;
  std::thread player([&] {
    // Bytes come every 300 ms, so the flag is raised after about two of them, in the middle of the
    // transfer and far inside the 10 s time-out, which the steady trickle would keep from expiring
    // anyway.
    std::this_thread::sleep_for(700ms);
    cancel = true;
  });
  EXPECT_THROW(perform(slow), Cancelled);
  // EXPECT_THROW catches whatever perform throws, so the join is always reached; destroying a
  // thread that is still joinable would end the program.
  player.join();

  tallemor::testing::TempDir dir;
  // The flag is still set from before, so this download starts already cancelled. It must stop
  // without a progress callback, as the empty argument gives none.
  EXPECT_THROW(download_to_file(first_.url("/trickle"), dir / "out.bin", 10s, {}, &cancel), Cancelled);
}

}  // namespace
}  // namespace tallemor::http
