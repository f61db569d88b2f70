#include "transfer_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "download_limit.h"

namespace tallemor {

namespace {

// The speed follows the last few seconds, so a stall shows soon, yet one slow
// moment doesn't make the time left jump about.
constexpr auto WINDOW = std::chrono::seconds(4);
// Before a second has passed the figures say more about start-up than speed.
constexpr auto SETTLING = std::chrono::seconds(1);

std::string speed_text(double bytes_per_second) {
  constexpr double KIB = 1024.0;
  char text[32];
  if (bytes_per_second < KIB * KIB) {
    std::snprintf(text, sizeof text, "%.0f KB/s", bytes_per_second / KIB);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB/s", bytes_per_second / (KIB * KIB));
  }
  return text;
}

std::string counted(long long count, const char* unit) {
  return "about " + std::to_string(count) + " " + unit + (count == 1 ? "" : "s") + " left";
}

}  // namespace

void TransferRate::restart() { samples_.clear(); }

void TransferRate::record(Clock::time_point now, std::uint64_t done) {
  if (!samples_.empty() && done < samples_.back().second) {
    samples_.clear();
  }
  if (samples_.empty()) {
    started_ = now;
  }
  samples_.emplace_back(now, done);
  // Keep one sample from before the window, so the window is always covered.
  while (samples_.size() > 2 && samples_[1].first <= now - WINDOW) {
    samples_.pop_front();
  }
}

double TransferRate::bytes_per_second() const {
  if (samples_.size() < 2 || samples_.back().first - started_ < SETTLING) {
    return 0.0;
  }
  const auto& [first_time, first_done] = samples_.front();
  const auto& [last_time, last_done] = samples_.back();
  const double seconds = std::chrono::duration<double>(last_time - first_time).count();
  return seconds > 0.0 ? static_cast<double>(last_done - first_done) / seconds : 0.0;
}

std::string TransferRate::summary(std::uint64_t total) const {
  const double rate = bytes_per_second();
  if (rate <= 0.0) {
    return "";
  }
  std::string text = speed_text(rate);
  const std::uint64_t done = samples_.back().second;
  if (total > done) {
    text += ", " + time_left_text(static_cast<double>(total - done) / rate);
  }
  return text;
}

std::string with_download_limit(const std::string& rate_text, std::uint32_t limit) {
  if (limit == 0) return rate_text;
  const std::string stated = "limit " + download_limit_text(limit) + " MB/s";
  return rate_text.empty() ? stated : rate_text + " (" + stated + ")";
}

std::string time_left_text(double seconds) {
  if (seconds < 59.5) {
    return counted(std::max(1LL, std::llround(seconds)), "second");
  }
  if (seconds < 59.5 * 60) {
    return counted(std::llround(seconds / 60), "minute");
  }
  return counted(std::llround(seconds / 3600), "hour");
}

}  // namespace tallemor
