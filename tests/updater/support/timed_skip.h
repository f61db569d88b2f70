#pragma once
// The player's Skip, remembering when it was pressed: an update must not only
// stop but answer within about a second, which the tests bound generously.

#include <atomic>
#include <chrono>

namespace tallemor::testing {

// About a second is promised; the rest is room for a loaded machine.
inline constexpr std::chrono::seconds SKIP_ANSWERED_WITHIN{5};

class TimedSkip {
 public:
  // What the update watches (UpdateProgress::skip, ExtractionWatch::cancel).
  const std::atomic<bool>* flag() const { return &pressed_; }

  // From any thread; the time is taken before the flag is set, so the
  // update can't have seen the skip earlier than recorded.
  void press() {
    at_ = std::chrono::steady_clock::now().time_since_epoch().count();
    pressed_ = true;
  }
  bool pressed() const { return pressed_; }

  // How long ago press() was; call it as the update returns.
  std::chrono::steady_clock::duration since_pressed() const {
    const std::chrono::steady_clock::time_point at{std::chrono::steady_clock::duration(at_.load())};
    return std::chrono::steady_clock::now() - at;
  }

 private:
  std::atomic<bool> pressed_{false};
  std::atomic<std::chrono::steady_clock::rep> at_{0};
};

}  // namespace tallemor::testing
