#pragma once
// The progress texts of one update: the step under way is remembered, so a
// lost connection that is retried (from the thread reading ahead, too) can
// tell it again.

#include <mutex>
#include <string>

#include "update_check.h"

namespace tallemor {

class StepTexts {
 public:
  // `progress` may be null: nothing is told.
  explicit StepTexts(const UpdateProgress* progress) : progress_(progress) {}

  // Tells `text` as the step under way.
  void say(const std::string& text);
  // Tells `text` once, leaving the step under way as it was.
  void tell(const std::string& text) const;
  // Tells the step under way again.
  void repeat_step() const;
  bool telling() const { return progress_ != nullptr && progress_->on_text; }
  const UpdateProgress* progress() const { return progress_; }

 private:
  const UpdateProgress* progress_;
  mutable std::mutex mutex_;
  std::string step_;
};

}  // namespace tallemor
