#include "proxy_rules.h"

#include <algorithm>
#include <vector>

#include "text.h"
#include "url_parts.h"

namespace tallemor::http::detail {

namespace {

bool is_separator(char c) { return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The non-empty pieces of `list` between separators.
std::vector<std::string_view> split_entries(std::string_view list, bool (*separator)(char)) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || separator(list[i])) {
      if (i > start) entries.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  return entries;
}

bool is_all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `pattern` with '*' for any run of characters against all of `text`; both in lower case.
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool entry_covers(std::string entry, const RequestAddress& address) {
  entry = ascii_lower(entry);
  if (entry == "<local>") {
    return address.host.find('.') == std::string::npos && address.host.find(':') == std::string::npos;
  }
  if (auto separator = entry.find("://"); separator != std::string::npos) {
    if (entry.substr(0, separator) != address.scheme) return false;
    entry.erase(0, separator + 3);
  }
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  std::string host = entry;
  std::string port;
  if (!entry.empty() && entry.front() == '[') {
    const auto close = entry.find(']');
    if (close == std::string::npos) return false;
    host = entry.substr(0, close + 1);
    if (close + 1 < entry.size()) {
      if (entry[close + 1] != ':') return false;
      port = entry.substr(close + 2);
    }
  } else if (std::count(entry.begin(), entry.end(), ':') > 1) {
    host = "[" + entry + "]";  // an IPv6 address written without brackets
  } else if (auto colon = entry.find(':'); colon != std::string::npos) {
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
  if (!port.empty() && port != "*") {
    if (!is_all_digits(port) || port != std::to_string(address.port)) return false;
  }
  if (host.empty()) return false;
  if (host.front() == '.') host.insert(0, "*");  // ".example.net": every name under it
  return glob_matches(host, address.host);
}

// "host:port" with the port a proxy of Windows' settings has when none is written.
std::string with_default_port(std::string_view host_port, std::string_view port) {
  std::string result(host_port);
  // Only what follows any "user:password@" names the host and port.
  const auto at = host_port.rfind('@');
  const std::string text(at == std::string_view::npos ? host_port : host_port.substr(at + 1));
  if (text.empty()) return result;
  const auto close = text.rfind(']');
  const auto colon = text.rfind(':');
  const bool has_port = colon != std::string::npos && (close == std::string::npos || colon > close) &&
                        (text.front() == '[' || text.find(':') == colon);
  if (!has_port) result += ":" + std::string(port);
  return result;
}

// A proxy written "host:port" or "scheme://host:port", in libcurl's form.
std::string curl_proxy(std::string_view value, std::string_view default_scheme) {
  if (auto separator = value.find("://"); separator != std::string_view::npos) {
    const std::string scheme = ascii_lower(value.substr(0, separator));
    const std::string_view rest = value.substr(separator + 3);
    if (rest.empty()) return "";
    return scheme + "://" + with_default_port(rest, scheme == "https" ? "443" : scheme == "http" ? "80" : "1080");
  }
  if (value.empty()) return "";
  return std::string(default_scheme) + "://" +
         with_default_port(value, default_scheme == "http" ? "80" : default_scheme == "https" ? "443" : "1080");
}

bool is_list_separator(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_semicolon(char c) { return c == ';'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<RequestAddress> request_address(const std::string& url) {
  UrlHandle handle(curl().url());
  if (!handle || curl().url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME, 0);
  auto host = url_part(handle.get(), CURLUPART_HOST, 0);
  auto port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || !is_all_digits(*port) || port->size() > 5) return std::nullopt;
  return RequestAddress{ascii_lower(*scheme), ascii_lower(*host), std::stoi(*port)};
}

bool environment_names_proxy(std::string_view scheme, const EnvironmentLookup& environment) {
  auto is_set = [&](const char* name) {
    const auto value = environment(name);
    return value.has_value() && !value->empty();
  };
  if (scheme == "http" && is_set("http_proxy")) return true;
  if (scheme == "https" && (is_set("https_proxy") || is_set("HTTPS_PROXY"))) return true;
  return is_set("all_proxy") || is_set("ALL_PROXY");
}

bool bypasses_proxy(std::string_view bypass_list, const RequestAddress& address) {
  const auto entries = split_entries(bypass_list, is_separator);
  return std::any_of(entries.begin(), entries.end(),
                     [&](std::string_view entry) { return entry_covers(std::string(entry), address); });
}

std::string proxy_for_scheme(std::string_view proxy_setting, std::string_view scheme) {
  std::optional<std::string_view> for_scheme, for_all, socks;
  for (std::string_view entry : split_entries(proxy_setting, is_list_separator)) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!for_all) for_all = entry;
      continue;
    }
    const std::string key = ascii_lower(entry.substr(0, equals));
    const std::string_view value = entry.substr(equals + 1);
    if (key == scheme && !for_scheme) for_scheme = value;
    if (key == "socks" && !socks) socks = value;
  }
  if (for_scheme) return curl_proxy(*for_scheme, "http");
  if (for_all) return curl_proxy(*for_all, "http");
  if (socks) return curl_proxy(*socks, "socks4");
  return "";
}

ProxyChoice choice_from_script(std::string_view answer) {
  for (std::string_view raw : split_entries(answer, is_semicolon)) {
    const std::string_view entry = trim(raw);
    if (entry.empty()) continue;
    const auto space = entry.find_first_of(" \t");
    const std::string keyword = ascii_lower(entry.substr(0, space));
    const std::string_view value = space == std::string_view::npos ? std::string_view() : trim(entry.substr(space));
    if (keyword == "direct") return {ProxyChoice::Kind::Direct, ""};
    const bool is_keyword = keyword == "proxy" || keyword == "http" || keyword == "https" || keyword == "socks" ||
                            keyword == "socks4" || keyword == "socks5";
    std::string proxy;
    if (space == std::string_view::npos) {
      if (is_keyword) continue;  // a kind without an address
      // WinHTTP's list: "host:port", or "scheme=host:port".
      const auto equals = entry.find('=');
      if (equals == std::string_view::npos) {
        proxy = curl_proxy(entry, "http");
      } else {
        const std::string key = ascii_lower(entry.substr(0, equals));
        proxy = curl_proxy(entry.substr(equals + 1), key == "socks" ? "socks4" : "http");
      }
    } else if (keyword == "proxy" || keyword == "http") {
      proxy = curl_proxy(value, "http");
    } else if (keyword == "https") {
      proxy = curl_proxy(value, "https");
    } else if (keyword == "socks" || keyword == "socks4") {
      proxy = curl_proxy(value, "socks4");
    } else if (keyword == "socks5") {
      proxy = curl_proxy(value, "socks5");
    }
    if (!proxy.empty()) return {ProxyChoice::Kind::Proxy, proxy};
  }
  // Nothing usable, or an empty answer: as browsers do, straight to the server.
  return {ProxyChoice::Kind::Direct, ""};
}

ProxyChoice choose_proxy(const SystemProxySettings& settings, const std::optional<std::string>& script_answer,
                         const std::string& url, const EnvironmentLookup& environment) {
  const auto address = request_address(url);
  // An address libcurl can't read fails in libcurl, with its own message.
  if (!address) return {ProxyChoice::Kind::Environment, ""};
  if (environment_names_proxy(address->scheme, environment)) return {ProxyChoice::Kind::Environment, ""};
  if (script_answer) return choice_from_script(*script_answer);
  if (!settings.proxy.empty() && !bypasses_proxy(settings.bypass, *address)) {
    if (std::string proxy = proxy_for_scheme(settings.proxy, address->scheme); !proxy.empty()) {
      return {ProxyChoice::Kind::Proxy, std::move(proxy)};
    }
  }
  return {ProxyChoice::Kind::Direct, ""};
}

}  // namespace tallemor::http::detail
