#pragma once
// Every request of an update asks for what the server holds now: a cache on
// the way (the player's proxy, one in front of the site) must ask the server
// again instead of answering from its copy, which may be of a version text or
// an archive replaced since. A cache that still holds the current copy
// learns so from the server and answers from it all the same.

#include <chrono>
#include <string>

#include "http_client.h"

namespace tallemor {

// A GET of `url` bounded by `timeout`, watching `cancel` (may be null).
inline http::Request fresh_request(const std::string& url, std::chrono::milliseconds timeout,
                                   const http::CancelFlag* cancel) {
  http::Request request;
  request.url = url;
  request.timeout = timeout;
  request.cancel = cancel;
  request.headers.emplace_back("Cache-Control", "no-cache");
  // The same for caches that speak only HTTP/1.0.
  request.headers.emplace_back("Pragma", "no-cache");
  return request;
}

}  // namespace tallemor
