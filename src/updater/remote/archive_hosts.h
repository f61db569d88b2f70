#pragma once
// The hosts that publish the archive, in the operator's order of preference,
// and the rule for moving from one to the next mid-update: which failures
// are a host's own, and which host's archive may carry on from another's.
// The in-place reading and the whole download both consult it.
//
// One thread (the update's) owns it and decides every switch between two
// attempts; the readers of an attempt, the read-ahead's thread included, are
// each made for one host's address and gone before the next host is asked,
// so none ever sees a switch half made.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallemor {

// The addresses a configuration value lists, separated by any whitespace, in
// its order, each a share link turned into a direct download.
std::vector<std::string> archive_addresses(std::string_view text);

// "scheme://host[:port]" of an address, lower case, without user
// information, path or query: what progress texts may show of it (a share
// link's query carries its token).
std::string host_label(std::string_view url);

// What makes two hosts' archives one: the same size and the same central
// directory, byte for byte.
struct ArchiveFingerprint {
  std::uint64_t size = 0;
  std::string directory;
};

// "size:crc" of the fingerprint, the directory's CRC-32 in hex: which archive
// an installation holds, in a line of text.
std::string fingerprint_digest(const ArchiveFingerprint& fingerprint);

// "Mirror https://b.example serves another archive; skipped."
std::string mirror_skipped_text(std::string_view url);
// "Going on from https://b.example..."
std::string mirror_taken_text(std::string_view url);

class ArchiveHosts {
 public:
  explicit ArchiveHosts(std::vector<std::string> urls);

  // The address in use.
  const std::string& current() const { return urls_.at(current_); }
  std::size_t current_index() const { return current_; }
  std::size_t count() const { return urls_.size(); }

  // The host in use failed for good: moves on to the next. False, staying
  // on the last, when none is left.
  bool move_on();

  // Whether `failure` is the host's own and the next host may carry on: a
  // connection lost or stalled once the retries are used up, a server busy
  // (5xx, 429) through them, or an error status. A skip, a damaged or refused
  // archive, or the disk's faults are not.
  static bool host_failed(const std::exception_ptr& failure);

  // The archive the host in use serves, told before any member byte is read
  // from it: the first host told fixes what every later one must match.
  // False when it is another archive.
  bool same_archive(const ArchiveFingerprint& fingerprint);
  // Whether a host told its archive already: a later host that can't show
  // its own (no ranges, an end that can't be read) can't carry on from it.
  bool archive_fixed() const { return first_.has_value(); }
  // Whether the host in use must show the first host's archive: it is not
  // the host that fixed it (whose archive may change between a reading in
  // place and a whole download, as a new release is published).
  bool must_match_first() const { return first_.has_value() && current_ != first_host_; }

 private:
  std::vector<std::string> urls_;
  std::size_t current_ = 0;
  std::optional<ArchiveFingerprint> first_;
  std::size_t first_host_ = 0;
};

}  // namespace tallemor
