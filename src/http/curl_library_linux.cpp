#include "curl_library.h"

#include "shared_library_linux.h"

namespace tallemor::http::detail {

namespace {

CurlLibrary load() {
  // The name the package's runtime library installs (libcurl4 on Debian).
  SharedLibrary library("libcurl.so.4");
  CurlLibrary api{};
  library.bind("curl_global_init", api.global_init);
  library.bind("curl_global_cleanup", api.global_cleanup);
  library.bind("curl_easy_init", api.easy_init);
  library.bind("curl_easy_cleanup", api.easy_cleanup);
  library.bind("curl_easy_reset", api.easy_reset);
  library.bind("curl_easy_setopt", api.easy_setopt);
  library.bind("curl_easy_getinfo", api.easy_getinfo);
  library.bind("curl_easy_perform", api.easy_perform);
  library.bind("curl_easy_strerror", api.easy_strerror);
  library.bind("curl_slist_append", api.slist_append);
  library.bind("curl_slist_free_all", api.slist_free_all);
  library.bind("curl_url", api.url);
  library.bind("curl_url_cleanup", api.url_cleanup);
  library.bind("curl_url_get", api.url_get);
  library.bind("curl_url_set", api.url_set);
  library.bind("curl_free", api.free);
  // Handles live until the end, and libcurl's global clean-up runs at exit:
  // the library stays loaded for the rest of the run.
  library.keep_loaded();
  return api;
}

}  // namespace

const CurlLibrary& curl() {
  static const CurlLibrary api = load();
  return api;
}

}  // namespace tallemor::http::detail
