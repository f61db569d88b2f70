#include "remote_access.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "text.h"

namespace tallemor {

namespace {

struct UrlParts {
  std::string netloc;
  std::string path;
  std::string query;
};

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Splits scheme://netloc/path?query#fragment the way browsers' older cousins
// do: the netloc exists only after "//", the fragment goes first.
UrlParts split_url(std::string_view url) {
  UrlParts parts;
  auto colon = url.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      ((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z')) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
    url.remove_prefix(colon + 1);
  }
  if (url.starts_with("//")) {
    auto end = url.find_first_of("/?#", 2);
    if (end == std::string_view::npos) end = url.size();
    parts.netloc = std::string(url.substr(2, end - 2));
    url.remove_prefix(end);
  }
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  if (auto question = url.find('?'); question != std::string_view::npos) {
    parts.query = std::string(url.substr(question + 1));
    url = url.substr(0, question);
  }
  parts.path = std::string(url);
  return parts;
}

// The host of a netloc, without user information, port or IPv6 brackets, in lower case.
std::string host_of(std::string_view netloc) {
  if (auto at = netloc.rfind('@'); at != std::string_view::npos) netloc.remove_prefix(at + 1);
  if (netloc.starts_with('[')) {
    auto close = netloc.find(']');
    netloc = netloc.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else if (auto colon = netloc.find(':'); colon != std::string_view::npos) {
    netloc = netloc.substr(0, colon);
  }
  return ascii_lower(netloc);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, "%XX" a byte; the bytes are read as UTF-8.
std::string form_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      bytes += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return to_valid_utf8(bytes);
}

// Form encoding: letters, digits and "_.-~" stay, a space becomes "+", every
// other byte becomes "%XX".
std::string form_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
        c == '-' || c == '~') {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += HEX[byte >> 4];
      encoded += HEX[byte & 0x0F];
    }
  }
  return encoded;
}

// Query parameters in order, blank values kept; a repeated name keeps its
// last value at the place where it first appeared.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> parameters;
  while (true) {
    auto amp = query.find('&');
    auto field = query.substr(0, amp);
    if (!field.empty()) {
      auto equals = field.find('=');
      std::string name = form_decode(field.substr(0, equals));
      std::string value = equals == std::string_view::npos ? "" : form_decode(field.substr(equals + 1));
      auto same = std::find_if(parameters.begin(), parameters.end(), [&](const auto& p) { return p.first == name; });
      if (same != parameters.end()) {
        same->second = std::move(value);
      } else {
        parameters.emplace_back(std::move(name), std::move(value));
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parameters;
}

// Parameters that keep the service from serving the file itself: the sharing
// token, its expiry and the raw-view switch.
bool is_sharing_parameter(const std::string& name) {
  auto lower = ascii_lower(name);
  return lower == "st" || lower == "e" || lower == "raw";
}

}  // namespace

std::string _normalize_dropbox_url(std::string_view url) {
  if (url.empty()) return std::string(url);
  std::string trimmed = trim_whitespace(url);
  UrlParts parts = split_url(trimmed);
  std::string host = host_of(parts.netloc);
  if (host.find(DROPBOX_WEB_DOMAIN) == std::string::npos && host.find(DROPBOX_CONTENT_DOMAIN) == std::string::npos) {
    return trimmed;
  }

  auto parameters = parse_query(parts.query);
  std::erase_if(parameters, [](const auto& p) { return is_sharing_parameter(p.first); });
  auto dl = std::find_if(parameters.begin(), parameters.end(), [](const auto& p) { return p.first == "dl"; });
  if (dl != parameters.end()) {
    dl->second = std::string("1");  // assigning the literal trips a false GCC 12 -Wrestrict
  } else {
    parameters.emplace_back("dl", "1");
  }

  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += '&';
    query += form_encode(name) + '=' + form_encode(value);
  }
  std::string path = parts.path;
  if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
  return "https://" + std::string(DROPBOX_DIRECT_HOST) + path + '?' + query;
}

}  // namespace tallemor
