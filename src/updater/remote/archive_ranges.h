#pragma once
// Range requests for pieces of the published archive, each one checked to come
// from the same archive as the first answer: every answer must be a 206 for
// exactly the bytes asked, of the same total size, with the same ETag and
// Last-Modified as given (weak or not). Requests after the first carry
// If-Range when the first answer gave a strong validator; weak ones are
// compared only, as the server may not match them in If-Range. A piece whose
// connection is lost goes on from its last byte received, under the policy's
// retries.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "connection_retry.h"
#include "errors.h"
#include "range_headers.h"
#include "transfer.h"
#include "transfer_policy.h"

namespace tallemor {

// The server's answers can't be used piece by piece: it ignores ranges, gave
// neither an ETag nor a Last-Modified date, kept answering 5xx or 429 through
// every retry, or the archive changed between two requests. The update then downloads the whole archive
// instead.
class RangesUnusable : public Error {
 public:
  using Error::Error;
};

// The host failed range requests itself: still 5xx or 429 once the retries
// are used up, or another error status (404, 403...) at once. Another host
// may carry on, else the whole archive is downloaded.
class HostRefusedRanges : public RangesUnusable {
 public:
  using RangesUnusable::RangesUnusable;
};

// What identifies the archive version being read.
struct ArchiveIdentity {
  std::string validator;  // the ETag (weak or not), else the Last-Modified date
  bool validator_is_etag = false;
  std::uint64_t size = 0;
  // Both validators as the first answer gave them.
  http::BodyVersion version = {};
  // The strong validator sent in If-Range; "" when the server gave none.
  std::string if_range = {};
  // fingerprint_digest of the archive read in place; "" when unknown.
  std::string directory = {};
};

// Pieces of one archive version, wherever they come from.
class RangeReader {
 public:
  virtual ~RangeReader() = default;
  // The archive's last `length` bytes (all of it when it is smaller); fixes its identity.
  virtual std::string read_tail(std::uint64_t length) = 0;
  // Streams the bytes [offset, offset + length) to `take` piece by piece.
  virtual void read(std::uint64_t offset, std::uint64_t length, const std::function<void(std::string_view)>& take) = 0;
  virtual const ArchiveIdentity& identity() const = 0;
};

class ArchiveRanges : public RangeReader {
 public:
  // Every request watches `cancel` (may be null) and throws Cancelled once
  // it is set, the pauses between retries included.
  ArchiveRanges(std::string url, const TransferPolicy& policy, const http::CancelFlag* cancel);
  // For a second connection to an archive already identified.
  ArchiveRanges(std::string url, const TransferPolicy& policy, ArchiveIdentity identity, const http::CancelFlag* cancel);

  // The first request: the archive's last `length` bytes (all of it when it is
  // smaller), which fixes its identity. An answer of 5xx or 429 is retried
  // like a lost connection, waiting as long as its Retry-After asks (within
  // the longest of RETRY_PAUSES). Throws RangesUnusable (a server still busy
  // once the retries are used up included), ConnectionFailure (once the
  // retries are used up) or tallemor::Error.
  std::string read_tail(std::uint64_t length) override;

  // Streams the bytes [offset, offset + length) to `take` piece by piece;
  // `take` may throw to stop. A busy server is retried as in read_tail. Throws
  // RangesUnusable when the answer is not those bytes of the same archive (a
  // retry included) or the server is still busy, ConnectionFailure once
  // the retries are used up, or tallemor::Error.
  void read(std::uint64_t offset, std::uint64_t length, const std::function<void(std::string_view)>& take) override;

  const ArchiveIdentity& identity() const override { return identity_; }

 private:
  // Runs `attempt` under the retries; a server still busy once they are used up makes RangesUnusable.
  void retry_unless_busy_for_good(const std::function<void()>& attempt);
  std::string read_tail_once(std::uint64_t length);
  void read_once(std::uint64_t offset, std::uint64_t length, const std::function<void(std::string_view)>& take);

  std::string url_;
  TransferPolicy policy_;
  const http::CancelFlag* cancel_;
  ConnectionRetries retries_;
  ArchiveIdentity identity_;
  http::detail::Connection connection_;
};

}  // namespace tallemor
