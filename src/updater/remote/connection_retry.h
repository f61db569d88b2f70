#pragma once
// A transfer of the update whose connection drops or stalls is tried again a
// few times, after growing pauses, before the update fails.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "http_client.h"

namespace tallemor {

// The pauses before the first, second and third retry.
inline constexpr std::array<std::chrono::seconds, 3> RETRY_PAUSES{std::chrono::seconds(1), std::chrono::seconds(2),
                                                                  std::chrono::seconds(4)};

// A server that answered but can't serve the request just now (an error of
// its own, or too many requests): asked again like a lost connection, after
// at least the wait it named, if it named one.
class ServerBusy : public ConnectionFailure {
 public:
  ServerBusy(const std::string& message, std::optional<std::chrono::seconds> retry_after)
      : ConnectionFailure(message), retry_after_(retry_after) {}
  std::optional<std::chrono::seconds> retry_after() const { return retry_after_; }

 private:
  std::optional<std::chrono::seconds> retry_after_;
};

// "Connection lost, retrying in 2 s..."
std::string retrying_text(std::chrono::seconds pause);

// Waits out `pause`; throws Cancelled once `cancel` (may be null) is set.
using RetryPause = std::function<void(std::chrono::seconds pause, const http::CancelFlag* cancel)>;

// The real pause: sleeps in short steps, so a skip ends it within a tenth of a second.
void sleep_unless_cancelled(std::chrono::seconds pause, const http::CancelFlag* cancel);

struct RetryPolicy {
  // Told before each pause; called on the thread of the transfer.
  std::function<void(std::chrono::seconds pause)> on_wait;
  // Told after each pause, as the next attempt starts.
  std::function<void()> on_retry;
  // Empty: sleep_unless_cancelled.
  RetryPause pause;
};

// The retries one transfer has left; shared by every request it makes.
class ConnectionRetries {
 public:
  ConnectionRetries(RetryPolicy policy, const http::CancelFlag* cancel)
      : policy_(std::move(policy)), cancel_(cancel) {}

  // Runs `attempt` until it returns. A ConnectionFailure is followed by the
  // next pause and another attempt, until the pauses run out; the last
  // failure then reaches the caller. Any other exception passes at once.
  // A ServerBusy's wait lengthens the pause, up to the longest of RETRY_PAUSES.
  void run(const std::function<void()>& attempt);

 private:
  RetryPolicy policy_;
  const http::CancelFlag* cancel_;
  std::size_t used_ = 0;
};

}  // namespace tallemor
