/*
 * Splits the configured text into addresses, keeps the position in that list, and records the
 * archive identified first so that later hosts can be measured against it. A caller hands a caught
 * failure to host_failed, then calls move_on, which goes forward and never back. The texts shown
 * on a switch pass each address through host_label.
 */
#include "archive_hosts.h"

#include <cstdio>
#include <stdexcept>

#include "archive_ranges.h"
#include "crc32.h"
#include "errors.h"
#include "remote_access.h"
#include "text.h"

namespace tallemor {

namespace {

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A label longer than this is cut: it only names a host in a line of text.
constexpr std::size_t MAX_LABEL = 200;

}  // namespace

std::vector<std::string> archive_addresses(std::string_view text) {
  std::vector<std::string> addresses;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_whitespace(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_whitespace(text[at])) ++at;
    // Whitespace at the end of the text leaves `at` equal to `start`, so no empty address is
    // added; empty text gives an empty list, which the ArchiveHosts constructor refuses.
    if (at > start) addresses.push_back(_normalize_dropbox_url(text.substr(start, at - start)));
  }
  return addresses;
}

std::string host_label(std::string_view url) {
  std::string scheme;
  if (const auto colon = url.find("://"); colon != std::string_view::npos) {
    scheme = ascii_lower(url.substr(0, colon));
    url.remove_prefix(colon + 3);
  }
  url = url.substr(0, std::min(url.find_first_of("/?#"), url.size()));
  // User information may hold a password.
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  std::string label = (scheme.empty() ? "" : scheme + "://") + ascii_lower(url);
  if (label.size() > MAX_LABEL) label = label.substr(0, MAX_LABEL) + "...";
  return to_valid_utf8(label);
}

std::string fingerprint_digest(const ArchiveFingerprint& fingerprint) {
  // Eight hex digits, zero-padded, and the terminating null.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x",
                static_cast<unsigned>(crc32_update(0, fingerprint.directory.data(), fingerprint.directory.size())));
  return std::to_string(fingerprint.size) + ":" + crc;
}

std::string mirror_skipped_text(std::string_view url) {
  return "Mirror " + host_label(url) + " serves another archive; skipped.";
}

std::string mirror_taken_text(std::string_view url) { return "Going on from " + host_label(url) + "..."; }

ArchiveHosts::ArchiveHosts(std::vector<std::string> urls) : urls_(std::move(urls)) {
  if (urls_.empty()) throw std::invalid_argument("an archive needs at least one address");
}

bool ArchiveHosts::move_on() {
  if (current_ + 1 >= urls_.size()) return false;
  ++current_;
  return true;
}

// Rethrows to sort the failure by type. A plain RangesUnusable isn't a HostRefusedRanges, so it
// reaches the last handler and gives false.
bool ArchiveHosts::host_failed(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Cancelled&) {
    return false;
  } catch (const HostRefusedRanges&) {
    return true;
  } catch (const ConnectionFailure&) {
    return true;
  } catch (const HttpStatusError&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool ArchiveHosts::same_archive(const ArchiveFingerprint& fingerprint) {
  // The first fingerprint is accepted unconditionally and never replaced: a host that fails the
  // comparison leaves it in place for the next one.
  if (!first_) {
    first_ = fingerprint;
    first_host_ = current_;
    return true;
  }
  return first_->size == fingerprint.size && first_->directory == fingerprint.directory;
}

}  // namespace tallemor
