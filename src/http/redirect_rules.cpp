#include "redirect_rules.h"

#include <optional>

#include "text.h"
#include "url_parts.h"

namespace tallemor::http::detail {

namespace {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string port;    // the scheme's default filled in
};

// An address without a scheme is read as libcurl reads it (http, mostly).
std::optional<Origin> origin_of(const std::string& address) {
  UrlHandle url(curl().url());
  if (!url || curl().url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
  auto host = url_part(url.get(), CURLUPART_HOST, 0);
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme) return std::nullopt;
  return Origin{ascii_lower(*scheme), ascii_lower(host.value_or("")), port.value_or("")};
}

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

std::string refused_address(const std::string& url) {
  auto origin = origin_of(url);
  // An address libcurl can't read is left to libcurl, which names the fault.
  if (!origin) return "";
  if (!is_web_scheme(origin->scheme)) return "Only http and https addresses are used, not " + origin->scheme + ".";
  return "";
}

std::string refused_redirect(const std::string& method, const std::string& from, const std::string& to) {
  auto target = origin_of(to);
  if (!target || !is_web_scheme(target->scheme)) {
    return "Refused a redirect to an address that is not http or https.";
  }
  auto source = origin_of(from);
  if (!source) return "Refused a redirect from an unreadable address.";
  if (source->scheme == "https" && target->scheme == "http") return "Refused a redirect from https to plain http.";
  // run_transfer passes the request's original method here, so a POST stays bound to its origin
  // even after a 303 has turned it into a GET.
  if (method == "POST" && (source->scheme != target->scheme || source->host != target->host || source->port != target->port)) {
    return "Refused to send the request on to another server (" + target->scheme + "://" + target->host + ").";
  }
  return "";
}

// The result feeds the next hop: a POST made a GET by a 302 remains a GET through a later 307.
std::string method_after_redirect(const std::string& method, long status) {
  if (status == 303 && method != "HEAD") return "GET";
  if ((status == 301 || status == 302) && method == "POST") return "GET";
  return method;
}

}  // namespace tallemor::http::detail
