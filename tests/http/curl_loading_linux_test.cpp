// libcurl and the libraries it brings along are loaded by the first request,
// not when the program starts.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "http_client.h"
#include "local_http_server.h"

namespace tallemor::http {
namespace {

bool libcurl_is_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/libcurl") != std::string::npos) return true;
  }
  return false;
}

// Taken while the program starts, before any test has made a request, so the
// case below holds however the tests are run.
const bool mapped_at_start = libcurl_is_mapped();

TEST(CurlLoading, LibcurlIsLoadedByTheFirstRequestNotWithTheProgram) {
  EXPECT_FALSE(mapped_at_start);

  tallemor::testing::LocalHttpServer server;
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("up", "text/plain"); });
  server.start();
  Request request;
  request.url = server.url("/");
  EXPECT_EQ(perform(request).body, "up");
  EXPECT_TRUE(libcurl_is_mapped());
  server.stop();
}

}  // namespace
}  // namespace tallemor::http
