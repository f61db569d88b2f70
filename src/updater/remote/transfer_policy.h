#pragma once
// How every request for the update archive is made: its time-out, the
// player's speed limit, and the retries of a lost connection.

#include <chrono>
#include <cstdint>
#include <string>

#include "connection_retry.h"
#include "fresh_request.h"
#include "http_client.h"

namespace tallemor {

struct TransferPolicy {
  // Bounds connecting and each wait for data.
  std::chrono::milliseconds timeout{30000};
  // Bytes per second the archive may arrive at; 0: no limit.
  std::uint64_t max_bytes_per_second = 0;
  RetryPolicy retry;

  // A GET of `url` under this policy, watching `cancel` (may be null).
  http::Request request(const std::string& url, const http::CancelFlag* cancel) const {
    http::Request request = fresh_request(url, timeout, cancel);
    request.max_receive_speed = max_bytes_per_second;
    return request;
  }
};

}  // namespace tallemor
