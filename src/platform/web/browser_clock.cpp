// The browser's time: sleep through the page's event loop to just short of the deadline, then spin.
#include "platform/web/browser_clock.h"

#include <emscripten.h>

#include <algorithm>

// Waits ms milliseconds on the browser's timer (forever when ms is negative), unless the page
// wakes it sooner: ASYNCIFY unwinds the run's stack meanwhile, and the page draws and takes input.
// clang-format off
EM_ASYNC_JS(void, page_sleep, (double ms), {
  await new Promise(function(resolve) {
    var timer = ms >= 0 ? setTimeout(resolve, ms) : 0;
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

BrowserTime::BrowserTime(int speed) : speed_(speed < 1 ? 1 : speed) {}

int64_t BrowserTime::NowNs() {
  const double now = emscripten_get_now();
  if (startMs_ < 0) startMs_ = now;
  const int64_t ns = static_cast<int64_t>(now * 1e6) * speed_;
  return catchingUp_ ? std::min(ns, lastDeadlineNs_ + kCatchUpStepNs) : ns;
}

void BrowserTime::Wake() {
  // A command starts its own schedule from the time as it is.
  catchingUp_ = false;
  woken_ = true;
  // clang-format off
  EM_ASM({ if (Module.pageWake) Module.pageWake(); });
  // clang-format on
}

void BrowserTime::WaitUntil(int64_t deadlineNs) {
  if (woken_) {
    woken_ = false;
    return;
  }
  if (deadlineNs == kForever) {
    catchingUp_ = false;
    page_sleep(-1);
    woken_ = false;
    return;
  }
  const double deadline = static_cast<double>(deadlineNs / speed_) / 1e6;
  lastDeadlineMs_ = deadline;
  lastDeadlineNs_ = deadlineNs;
  double now = emscripten_get_now();
  if (deadline - now > kSpinMs) {
    page_sleep(deadline - now - kSpinMs);
    if (woken_) {
      woken_ = false;
      return;
    }
    now = emscripten_get_now();
  }
  while (now < deadline && !woken_) now = emscripten_get_now();
  woken_ = false;
  latenessMs_.push_back(now - deadline);
  // Held up past the step: the run catches up from here, a step at a time (see the header).
  catchingUp_ = (now - deadline) * 1e6 * speed_ > static_cast<double>(kCatchUpStepNs);
}

}  // namespace platform
