#pragma once
// An address taken apart by libcurl's own parser, so the rules that judge an
// address read it as the transfer will.

#include <memory>
#include <optional>
#include <string>

#include "curl_library.h"

namespace tallemor::http::detail {

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl().url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of `url` (url_get's `flags`), or nothing when it has none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags);

}  // namespace tallemor::http::detail
