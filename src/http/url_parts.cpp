/*
 * Copies an address part into a std::string, so callers have no libcurl memory to free.
 */
#include "url_parts.h"

namespace tallemor::http::detail {

namespace {

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl().free(text); }
};

}  // namespace

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags) {
  // Frees libcurl's text on each return, even if the copy below throws.
  CurlText value;
  if (curl().url_get(url, part, &value.text, flags) != CURLUE_OK || value.text == nullptr) return std::nullopt;
  return std::string(value.text);
}

}  // namespace tallemor::http::detail
