#pragma once
// Owners of libcurl's C handles, and the one-time global set-up.

#include "curl_library.h"

#include <memory>
#include <string>

namespace tallemor::http::detail {

// Runs curl_global_init once per process (cleaned up at exit); call before
// creating any handle.
void ensure_curl_initialised();

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl().easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// A fresh easy handle; throws std::bad_alloc when libcurl can't make one.
EasyHandle make_easy_handle();

// A request's header lines ("Name: value") for CURLOPT_HTTPHEADER.
class HeaderList {
 public:
  void append(const std::string& line);
  curl_slist* get() const noexcept { return list_.get(); }

 private:
  struct Deleter {
    void operator()(curl_slist* list) const noexcept { curl().slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, Deleter> list_;
};

// Certificate set-up beyond libcurl's defaults, where the platform needs it.
void apply_platform_tls_options(CURL* handle);

}  // namespace tallemor::http::detail
