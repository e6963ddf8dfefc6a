// How a long capture shows itself and how it is stopped: the progress line and the interrupt.
#pragma once

#include <cstdint>

#include "lib/timing.h"

namespace tool {

// Called by the capture before it starts: Ctrl-C or a termination request from then on is
// recorded rather than fatal, so the capture can stop ffmpeg and remove its partial output.
void WatchInterrupt();
bool Interrupted();

// A progress line on standard error, rewritten in place when that is a terminal.
class Progress {
 public:
  // A negative total: no progress line.
  Progress(int64_t total, Rate rate);
  void Update(int64_t done);
  void Done();

 private:
  int64_t total_;
  Rate rate_;
  bool enabled_;
  int64_t startNs_;
  int64_t lastNs_ = 0;
};

}  // namespace tool
