// The host's own time for the transport natively: the monotonic clock, and waits a command cuts short.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"
#include "platform/transport.h"

namespace platform {
namespace {

// Sleeping wakes late by tens of microseconds, more under load: the last stretch is spun.
constexpr int64_t kSpinNs = 200'000;

int64_t MonotonicNs() { return RealClock::MonotonicNs(); }

}  // namespace

struct SystemTime::State {
  std::mutex mutex;
  std::condition_variable woken;
  std::atomic<bool> wake{false};
};

SystemTime::SystemTime(int speed) : state_(new State), speed_(speed < 1 ? 1 : speed) {}
SystemTime::~SystemTime() { delete state_; }

int64_t SystemTime::NowNs() { return MonotonicNs() * speed_; }

void SystemTime::WaitUntil(int64_t deadlineNs) {
  const int64_t deadline = deadlineNs == kForever ? kForever : deadlineNs / speed_;
  const auto woken = [this] { return state_->wake.load(std::memory_order_acquire); };
  if (deadline - MonotonicNs() > kSpinNs) {
    std::unique_lock lock(state_->mutex);
    if (deadline == kForever) {
      state_->woken.wait(lock, woken);
    } else {
      const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline - kSpinNs)};
      state_->woken.wait_until(lock, until, woken);
    }
  }
  while (!woken() && MonotonicNs() < deadline) {
  }
  state_->wake.store(false, std::memory_order_release);
}

void SystemTime::Wake() {
  {
    // Under the lock, so a wait about to sleep sees it rather than sleeping past it.
    std::lock_guard lock(state_->mutex);
    state_->wake.store(true, std::memory_order_release);
  }
  state_->woken.notify_all();
}

}  // namespace platform
