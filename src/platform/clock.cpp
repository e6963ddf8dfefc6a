// The real clock's wait: sleep on an absolute deadline, then spin the last stretch.
#include "platform/clock.h"

#include <time.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <chrono>

namespace platform {
namespace {

// Sleeping wakes a few tens of microseconds late on a quiet Linux box and later on a loaded
// one or in a virtual machine, so the last stretch before a deadline is spun. The spun
// stretch follows how late recent sleeps woke: it jumps up to cover the latest wake-up and
// creeps back down by a sixteenth each wait, so a quiet machine spins little and Delay(1)
// still ends within microseconds of its deadline.
constexpr int64_t kMinSpinNs = 10'000;
constexpr int64_t kMaxSpinNs = 100'000;
constexpr int64_t kSpinMarginNs = 10'000;
constexpr int64_t kMaxLagNs = 250'000'000;

thread_local int64_t spinNs = 100'000;

// The kernel's default timer slack lets a sleep end up to 50 us late on purpose, to batch
// wake-ups; the clock's thread asks for none, which makes the spin short.
void AskForNoTimerSlack() {
#ifdef __linux__
  static thread_local const bool done = [] {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    return true;
  }();
  (void)done;
#endif
}

}  // namespace

int64_t RealClock::MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

RealClock::RealClock() : startNs_(MonotonicNs()) {}

void RealClock::Stop(int code) {
  {
    // Under the lock, so that a wait about to begin sees the stop rather than sleeping past it.
    std::lock_guard lock(mutex_);
    stop_.Set(code);
  }
  stopped_.notify_all();
}

void RealClock::Advance(Ticks dt) {
  AskForNoTimerSlack();
  stop_.ThrowIfSet();
  schedule_ += dt;
  int64_t deadline = startNs_ + TicksToNs(schedule_);
  int64_t now = MonotonicNs();
  if (now - deadline > kMaxLagNs) {
    startNs_ += now - deadline;
    return;
  }
  if (deadline - now > spinNs) {
    const int64_t wake = deadline - spinNs;
    {
      // A wait on the monotonic clock's absolute time, as clock_nanosleep's, with the same
      // timer slack; the steady clock is the monotonic one.
      std::unique_lock lock(mutex_);
      const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(wake)};
      stopped_.wait_until(lock, until, [this, wake] { return stop_.set() || MonotonicNs() >= wake; });
    }
    stop_.ThrowIfSet();
    const int64_t late = MonotonicNs() - wake;
    spinNs = std::clamp(std::max(late + kSpinMarginNs, spinNs - spinNs / 16), kMinSpinNs, kMaxSpinNs);
  }
  while (MonotonicNs() < deadline) {
  }
  stop_.ThrowIfSet();
}

}  // namespace platform
