// The two clocks: real time for the program, virtual time for traces, captures and tests.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace platform {

// Advance returns at once; time is only the sum of what was asked for, so every run of the
// same data gives the same timeline to the tick.
class VirtualClock final : public Clock {
 public:
  void Advance(Ticks dt) override { now_ += dt; }
  Ticks Now() const override { return now_; }

 private:
  Ticks now_ = 0;
};

// Keeps the timeline on an absolute schedule that starts at construction: each Advance
// moves the schedule on and waits for it (a sleep to just short of the deadline, then a
// short spin), so overshoots do not add up over a run. If the process was held up for
// longer than kMaxLag (stopped, swapped out), the schedule restarts from now instead of
// racing to catch up.
class RealClock final : public Clock {
 public:
  RealClock();
  void Advance(Ticks dt) override;
  Ticks Now() const override { return schedule_; }

  // Host monotonic time in nanoseconds, for benchmarks and tests.
  static int64_t MonotonicNs();

 private:
  int64_t startNs_;
  Ticks schedule_ = 0;
};

// Nanoseconds in a span of ticks (exact to the nanosecond for any length of run).
constexpr int64_t TicksToNs(Ticks t) { return t / kTicksPerMs * 1'000'000 + (t % kTicksPerMs) * 8000 / 1007; }

}  // namespace platform
