// The progress line of a capture, at most ten times a second.
#include "lib/capture/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "lib/text_format.h"
#include "platform/clock.h"

namespace tool {
// Turns a count of finished frames into one terminal line, rewritten in place, with speed and time
// left worked out from the monotonic time since construction. Update draws through a throttle,
// while Done forces a last draw at the full total. An open line still lacks its newline, which
// Done or else the destructor writes.
Progress::Progress(int64_t total, Rate rate)
    : total_(std::max<int64_t>(total, 1)),
      rate_(rate),
      enabled_(total >= 0 && isatty(STDERR_FILENO) != 0),
      startNs_(platform::RealClock::MonotonicNs()) {}

Progress::~Progress() {
  if (open_) std::fputc('\n', stderr);
}

void Progress::Update(int64_t done) { Draw(done, false); }

void Progress::Draw(int64_t done, bool finished) {
  if (!enabled_) return;
  const int64_t now = platform::RealClock::MonotonicNs();
  // Zero means nothing has been drawn yet, so the first update shows at once.
  if (!finished && lastNs_ != 0 && now - lastNs_ < 100'000'000) return;
  lastNs_ = now;
  const double elapsed = static_cast<double>(now - startNs_) / 1e9;
  const double videoSeconds =
      static_cast<double>(done) * static_cast<double>(rate_.den) / static_cast<double>(rate_.num);
  const double speed = elapsed > 0 ? videoSeconds / elapsed : 0;
  // Assumes the average pace so far: 100 of 400 frames in 5 s leave 15 s.
  const double left = done > 0 ? elapsed * static_cast<double>(total_ - done) / static_cast<double>(done) : 0;
  constexpr int kBar = 30;
  // Needs done within 0 to total_, or a string length below goes negative; 64 of 256 fills 7.
  const int filled = static_cast<int>(kBar * done / total_);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') + std::string(kBar - filled, '-');
  // Once it is done, the time it took (to a tenth) instead of the time left.
  char time[32];
  if (finished) {
    // 75.36 s becomes 754 tenths, shown as 1:15.4.
    const int tenths = static_cast<int>(elapsed * 10 + 0.5);
    std::snprintf(time, sizeof time, "%d:%02d.%d in all", tenths / 600, tenths / 10 % 60, tenths % 10);
  } else {
    std::snprintf(time, sizeof time, "%d:%02d left", static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  }
  std::fprintf(stderr, "\r[%s] %s/%s frames %3d%%  %.1fx real time  %s ", bar.c_str(), GroupDigits(done).c_str(),
               GroupDigits(total_).c_str(), static_cast<int>(100 * done / total_), speed, time);
  std::fflush(stderr);
  open_ = true;
}

void Progress::Done() {
  if (!enabled_) return;
  Draw(total_, true);
  std::fputc('\n', stderr);
  open_ = false;
}

}  // namespace tool
