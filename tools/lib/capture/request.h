// What a capture is asked for and what it reports: the one header that every part of a capture shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/output/output.h"
#include "lib/run/timing.h"
#include "platform/host.h"

namespace tool {

// A whole capture: the run sampled at rate from `from` to `to` (default: the end of the hold).
struct CaptureRequest {
  OutputSettings output;
  int dataDir = platform::kCurrentDirectory;
  Ticks from = 0;
  std::optional<Ticks> to;
  bool progress = true;  // the progress line, when standard error is a terminal
  // What the capture may take in memory, in bytes (--memory, or DefaultCaptureBytes).
  int64_t memory = 500LL << 20;
};

struct CaptureReport {
  int64_t frames = 0;
  Ticks runEnd = 0;    // when the program ended
  int exitCode = 0;    // the run's own exit code
  std::string output;  // its standard output: the runtime error message, if any
};

}  // namespace tool
