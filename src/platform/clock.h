// The two clocks: real time for the program, virtual time for traces, captures and tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/host.h"

namespace platform {

// A clock's stop, asked for from any thread: the first code holds.
class ClockStop {
 public:
  // Called by a clock's Stop; false when a stop was already there.
  bool Set(int code) {
    int64_t none = kNone;
    return state_.compare_exchange_strong(none, code, std::memory_order_acq_rel);
  }
  bool set() const { return state_.load(std::memory_order_acquire) != kNone; }
  // Called by a clock's Advance: ends the run with the stop's code once there is one.
  void ThrowIfSet() const {
    const int64_t state = state_.load(std::memory_order_acquire);
    if (state != kNone) throw ProgramExit{static_cast<int>(state)};
  }

 private:
  // No exit code is this far out of int's range.
  static constexpr int64_t kNone = INT64_MIN;
  std::atomic<int64_t> state_{kNone};
};

// Advance returns at once; time is only the sum of what was asked for, so every run of the
// same data gives the same timeline to the tick.
class VirtualClock final : public Clock {
 public:
  void Advance(Ticks dt) override {
    stop_.ThrowIfSet();
    now_ += dt;
  }
  Ticks Now() const override { return now_; }
  void Stop(int code) override { stop_.Set(code); }

 private:
  Ticks now_ = 0;
  ClockStop stop_;
};

// Keeps the timeline on an absolute schedule that starts at construction: each Advance
// moves the schedule on and waits for it (a sleep to just short of the deadline, then a
// short spin), so overshoots do not add up over a run. If the process was held up for
// longer than kMaxLag (stopped, swapped out), the schedule restarts from now instead of
// racing to catch up. The sleep is a timed wait that Stop cuts short.
class RealClock final : public Clock {
 public:
  RealClock();
  void Advance(Ticks dt) override;
  Ticks Now() const override { return schedule_; }
  void Stop(int code) override;

  // Host monotonic time in nanoseconds, for benchmarks and tests.
  static int64_t MonotonicNs();

 private:
  int64_t startNs_;
  Ticks schedule_ = 0;
  ClockStop stop_;
  std::mutex mutex_;
  std::condition_variable stopped_;
};

// Nanoseconds in a span of ticks (exact to the nanosecond for any length of run).
constexpr int64_t TicksToNs(Ticks t) { return t / kTicksPerMs * 1'000'000 + (t % kTicksPerMs) * 8000 / 1007; }

}  // namespace platform
