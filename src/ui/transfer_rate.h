#pragma once
// Speed and time left of a download, from the amounts it reports over time.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace tallemor {

class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;

  // Forgets what was recorded: a new transfer starts.
  void restart();
  // `done` bytes have arrived by `now`. A smaller count than before starts anew.
  void record(Clock::time_point now, std::uint64_t done);
  // Bytes per second over the last few seconds; 0 until a second has passed.
  double bytes_per_second() const;
  // "1.4 MB/s, about 12 seconds left" ("1.4 MB/s" when the size is unknown,
  // total 0); empty until the speed is known.
  std::string summary(std::uint64_t total) const;

 private:
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
  Clock::time_point started_{};
};

// The rate line with the player's download limit (kilobytes per second, 0:
// none) in force: "1.4 MB/s, about 12 seconds left (limit 2.5 MB/s)", or
// "limit 2.5 MB/s" while the speed is not known yet.
std::string with_download_limit(const std::string& rate_text, std::uint32_t limit);

// "about 12 seconds left", "about 3 minutes left", "about 2 hours left".
std::string time_left_text(double seconds);

}  // namespace tallemor
