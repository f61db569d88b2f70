/*
 * Runs an attempt again after a lost connection or a busy server, pausing for the next entry of
 * RETRY_PAUSES before each retry. run counts the pauses in used_ and does not reset it, so
 * separate calls on one object use up the same three.
 */
#include "connection_retry.h"

#include <algorithm>
#include <thread>

#include "errors.h"

namespace tallemor {

namespace {

constexpr std::chrono::milliseconds CANCEL_POLL{100};

}  // namespace

std::string retrying_text(std::chrono::seconds pause) {
  return "Connection lost, retrying in " + std::to_string(pause.count()) + " s...";
}

void sleep_unless_cancelled(std::chrono::seconds pause, const http::CancelFlag* cancel) {
  const auto until = std::chrono::steady_clock::now() + pause;
  for (;;) {
    if (cancel != nullptr && cancel->load()) throw Cancelled();
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(CANCEL_POLL, until - now));
  }
}

void ConnectionRetries::run(const std::function<void()>& attempt) {
  for (;;) {
    std::optional<std::chrono::seconds> asked;
    try {
      attempt();
      return;
    } catch (const ServerBusy& busy) {
      // Caught ahead of its base class ConnectionFailure, whose handler would lose the wait the
      // server named.
      if (used_ == RETRY_PAUSES.size()) throw;
      asked = busy.retry_after();
    } catch (const ConnectionFailure&) {
      if (used_ == RETRY_PAUSES.size()) throw;
    }
    // With used_ at 0 and a server asking for 30 s, the pause of 1 s is raised to 30 and cut to 4.
    auto pause = RETRY_PAUSES[used_++];
    // A server may ask for a longer wait, but not hold the update for an hour.
    if (asked) pause = std::min(std::max(pause, *asked), RETRY_PAUSES.back());
    if (policy_.on_wait) policy_.on_wait(pause);
    if (policy_.pause) {
      policy_.pause(pause, cancel_);
    } else {
      sleep_unless_cancelled(pause, cancel_);
    }
    if (policy_.on_retry) policy_.on_retry();
  }
}

}  // namespace tallemor
