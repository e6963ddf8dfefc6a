// The real clock's wait: sleep on an absolute deadline, then spin the last stretch.
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {
namespace {

// Sleeping is accurate to a few tens of microseconds on a quiet Linux box and worse on a
// loaded one; the last stretch is spun so Delay(1) stays within a few microseconds.
constexpr int64_t kSpinNs = 150'000;
constexpr int64_t kMaxLagNs = 250'000'000;

}  // namespace

int64_t RealClock::MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

RealClock::RealClock() : startNs_(MonotonicNs()) {}

void RealClock::Advance(Ticks dt) {
  schedule_ += dt;
  int64_t deadline = startNs_ + TicksToNs(schedule_);
  int64_t now = MonotonicNs();
  if (now - deadline > kMaxLagNs) {
    startNs_ += now - deadline;
    return;
  }
  if (deadline - now > kSpinNs) {
    const int64_t wake = deadline - kSpinNs;
    timespec ts{static_cast<time_t>(wake / 1'000'000'000), static_cast<long>(wake % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
  while (MonotonicNs() < deadline) {
  }
}

}  // namespace platform
