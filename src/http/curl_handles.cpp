#include "curl_handles.h"

#include <new>

namespace tallemor::http::detail {

namespace {

// curl_global_init is not thread-safe and must precede every other call; a
// function-local static gives exactly one initialisation, and its destructor
// releases libcurl's global state (TLS library included) at exit.
struct GlobalInit {
  GlobalInit() : result(curl().global_init(CURL_GLOBAL_DEFAULT)) {}
  ~GlobalInit() {
    if (result == CURLE_OK) curl().global_cleanup();
  }
  GlobalInit(const GlobalInit&) = delete;
  GlobalInit& operator=(const GlobalInit&) = delete;
  CURLcode result;
};

}  // namespace

void ensure_curl_initialised() {
  static const GlobalInit init;
  if (init.result != CURLE_OK) {
    throw std::bad_alloc();
  }
}

EasyHandle make_easy_handle() {
  ensure_curl_initialised();
  EasyHandle handle(curl().easy_init());
  if (!handle) {
    throw std::bad_alloc();
  }
  return handle;
}

void HeaderList::append(const std::string& line) {
  curl_slist* head = curl().slist_append(list_.get(), line.c_str());
  if (head == nullptr) {
    throw std::bad_alloc();  // the existing list is left intact and still owned
  }
  (void)list_.release();
  list_.reset(head);
}

}  // namespace tallemor::http::detail
