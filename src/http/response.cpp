/*
 * Looks up a response header regardless of case; the first match wins, and an absent name gives
 * nullopt.
 */
#include "http_client.h"

#include "text.h"

namespace tallemor::http {

std::optional<std::string> Response::header(std::string_view name) const {
  const std::string wanted = ascii_lower(name);
  for (const auto& [key, value] : headers) {
    if (ascii_lower(key) == wanted) return value;
  }
  return std::nullopt;
}

}  // namespace tallemor::http
