// The browser's clock: the real clock's absolute schedule, waited out by yielding to the page.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace platform {

// Each Advance moves the schedule on and returns at its deadline, counted from construction
// (speed times faster for tests): it gives the page back to the browser (ASYNCIFY) until just
// short of the deadline, so the page draws and takes input meanwhile,
// then spins the last stretch, since the browser's timers wake a millisecond or more late.
// The schedule is never restarted: where the browser held the page up (a tab in the
// background, whose timers it wakes at most once a second), the waits that are already due
// return at once and the run catches up, so it stays on its timeline and ends on time.
class BrowserClock final : public Clock {
 public:
  explicit BrowserClock(int speed = 1);
  void Advance(Ticks dt) override;
  Ticks Now() const override { return schedule_; }

  // Called from the page while the run waits (the page has one thread): the wait in progress
  // ends at once, and the run with code (kStoppedByPage when the page plays again).
  void Stop(int code) override;

  // How late each wait returned, in milliseconds, for the page's benchmark.
  const std::vector<double>& lateness() const { return latenessMs_; }
  // When the schedule started and where its last deadline is, in the page's milliseconds.
  double startMs() const { return startMs_; }
  double DeadlineMs() const;

 private:
  double startMs_;
  int speed_;
  Ticks schedule_ = 0;
  bool stopRequested_ = false;
  int stopCode_ = 0;
  std::vector<double> latenessMs_;
};

// The exit code a run stopped by the page (to play again) ends with; no program code is negative.
inline constexpr int kStoppedByPage = -1;

}  // namespace platform
