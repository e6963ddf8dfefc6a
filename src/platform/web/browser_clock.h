// The browser's time, on which the page's transport waits: yielding to the page until a deadline.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/transport.h"

namespace platform {

// The page's clock (performance.now), speed times faster for tests. A wait gives the page back to
// the browser (ASYNCIFY) until just short of its deadline, so the page draws and takes input
// meanwhile, then spins the last stretch, since the browser's timers wake a millisecond or more
// late. The page's handlers (the viewer's commands, playing again) Wake it: the run carries on in
// the page's next turn. Where the browser held the page up (a tab in the background, whose
// timers it wakes at most once a second), the run catches up with its schedule, the waits that
// are already due returning at once, rather than start its schedule again from there as a
// process stopped on purpose does: while it catches up, the time it reads stands at most
// kCatchUpStepNs past the deadline it last waited for, so that the transport never finds
// itself that far behind (it would restart the schedule), and moves on with each wait.
class BrowserTime final : public HostTime {
 public:
  explicit BrowserTime(int speed = 1);
  int64_t NowNs() override;
  void WaitUntil(int64_t deadlineNs) override;
  void Wake() override;

  // How late each timed wait returned, in milliseconds, for the page's benchmark.
  const std::vector<double>& lateness() const { return latenessMs_; }
  // The page's milliseconds when the transport first asked the time (its schedule's start), and
  // the last deadline it waited for.
  double startMs() const { return startMs_; }
  double lastDeadlineMs() const { return lastDeadlineMs_; }

 private:
  // Short of the transport's own limit for a host held up on purpose (a quarter of a second).
  static constexpr int64_t kCatchUpStepNs = 200'000'000;

  int speed_;
  bool woken_ = false;
  bool catchingUp_ = false;
  int64_t lastDeadlineNs_ = 0;
  double startMs_ = -1;
  double lastDeadlineMs_ = 0;
  std::vector<double> latenessMs_;
};

// The exit code a run stopped by the page (to play again) ends with; no program code is negative.
inline constexpr int kStoppedByPage = -1;

}  // namespace platform
