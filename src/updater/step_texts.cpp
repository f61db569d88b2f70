/*
 * Passes progress texts to an optional callback, holding the mutex only while the remembered step
 * is written or copied, never during the callback.
 */
#include "step_texts.h"

namespace tallemor {

void StepTexts::say(const std::string& text) {
  if (!telling()) return;
  {
    std::lock_guard lock(mutex_);
    step_ = text;
  }
  progress_->on_text(text);
}

void StepTexts::tell(const std::string& text) const {
  if (telling()) progress_->on_text(text);
}

void StepTexts::repeat_step() const {
  if (!telling()) return;
  std::unique_lock lock(mutex_);
  const std::string text = step_;
  lock.unlock();
  progress_->on_text(text);
}

}  // namespace tallemor
