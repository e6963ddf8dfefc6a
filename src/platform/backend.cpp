// The stop that every back end's Stop shares: the play's clock, or the next play's.
#include "platform/backend.h"

namespace platform {

std::optional<int> PlayStop::Begin(Clock* clock) {
  std::lock_guard lock(mutex_);
  if (code_) {
    const std::optional<int> first = code_;
    code_.reset();
    return first;
  }
  clock_ = clock;
  return std::nullopt;
}

void PlayStop::End() {
  std::lock_guard lock(mutex_);
  clock_ = nullptr;
  code_.reset();
}

void PlayStop::Stop(int code) {
  std::lock_guard lock(mutex_);
  if (code_) return;
  code_ = code;
  if (clock_) clock_->Stop(code);
}

std::optional<int> PlayStop::asked() const {
  std::lock_guard lock(mutex_);
  return clock_ ? code_ : std::nullopt;
}

}  // namespace platform
