// The browser's clock: sleep through the page's event loop to just short of the deadline, then spin.
#include "platform/web/browser_clock.h"

#include <emscripten.h>

#include "platform/clock.h"

// Waits ms milliseconds on the browser's timer, unless the page wakes it sooner (to stop the
// run): ASYNCIFY unwinds the run's stack meanwhile, and the page draws and takes input.
// clang-format off
EM_ASYNC_JS(void, page_sleep, (double ms), {
  await new Promise(function(resolve) {
    var timer = setTimeout(resolve, ms);
    Module.pageWake = function() { clearTimeout(timer); resolve(); };
  });
  Module.pageWake = null;
});
// clang-format on

namespace platform {
namespace {

// The browser's timers wake about a millisecond late, later under load; this last stretch
// before a deadline is spun instead.
constexpr double kSpinMs = 1.5;

}  // namespace

BrowserClock::BrowserClock(int speed) : startMs_(emscripten_get_now()), speed_(speed < 1 ? 1 : speed) {}

void BrowserClock::Stop(int code) {
  if (stopRequested_) return;
  stopRequested_ = true;
  stopCode_ = code;
  // clang-format off
  EM_ASM({ if (Module.pageWake) Module.pageWake(); });
  // clang-format on
}

double BrowserClock::DeadlineMs() const { return startMs_ + static_cast<double>(TicksToNs(schedule_)) / 1e6 / speed_; }

void BrowserClock::Advance(Ticks dt) {
  if (stopRequested_) throw ProgramExit{stopCode_};
  schedule_ += dt;
  const double deadline = DeadlineMs();
  double now = emscripten_get_now();
  if (deadline - now > kSpinMs) {
    page_sleep(deadline - now - kSpinMs);
    if (stopRequested_) throw ProgramExit{stopCode_};
    now = emscripten_get_now();
  }
  while (now < deadline) now = emscripten_get_now();
  latenessMs_.push_back(now - deadline);
}

}  // namespace platform
