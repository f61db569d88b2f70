#include "curl_library.h"

#include <dlfcn.h>

#include <memory>
#include <string>

#include "errors.h"

namespace tallemor::http::detail {

namespace {

struct LibraryCloser {
  void operator()(void* library) const noexcept { dlclose(library); }
};

template <typename Function>
void bind(void* library, const char* name, Function& function) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    throw Error(std::string("The installed libcurl lacks ") + name + ".");
  }
  function = reinterpret_cast<Function>(symbol);
}

CurlLibrary load() {
  // The name the package's runtime library installs (libcurl4 on Debian).
  std::unique_ptr<void, LibraryCloser> library(dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    const char* reason = dlerror();
    throw Error(std::string("Could not load libcurl: ") + (reason != nullptr ? reason : "unknown reason") + ".");
  }
  CurlLibrary api{};
  bind(library.get(), "curl_global_init", api.global_init);
  bind(library.get(), "curl_global_cleanup", api.global_cleanup);
  bind(library.get(), "curl_easy_init", api.easy_init);
  bind(library.get(), "curl_easy_cleanup", api.easy_cleanup);
  bind(library.get(), "curl_easy_reset", api.easy_reset);
  bind(library.get(), "curl_easy_setopt", api.easy_setopt);
  bind(library.get(), "curl_easy_getinfo", api.easy_getinfo);
  bind(library.get(), "curl_easy_perform", api.easy_perform);
  bind(library.get(), "curl_easy_strerror", api.easy_strerror);
  bind(library.get(), "curl_slist_append", api.slist_append);
  bind(library.get(), "curl_slist_free_all", api.slist_free_all);
  bind(library.get(), "curl_url", api.url);
  bind(library.get(), "curl_url_cleanup", api.url_cleanup);
  bind(library.get(), "curl_url_get", api.url_get);
  bind(library.get(), "curl_url_set", api.url_set);
  bind(library.get(), "curl_free", api.free);
  // Stays loaded for the rest of the run: handles live until the end, and
  // libcurl's global clean-up runs at exit.
  (void)library.release();
  return api;
}

}  // namespace

const CurlLibrary& curl() {
  static const CurlLibrary api = load();
  return api;
}

}  // namespace tallemor::http::detail
