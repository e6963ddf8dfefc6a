// The sampler: a run on the virtual clock, with the screen handed over at every frame time.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "lib/run/timing.h"
#include "platform/host.h"
#include "platform/vga.h"

namespace tool {

// One frame of a run as the samplers hand it over.
struct Sample {
  int64_t frame;  // shows the screen at FrameTicks(frame)
  Ticks time;
  const vga::Snapshot& screen;  // the device as it stands then
  bool changed;                 // whether screen differs from the previous sample's
  std::string_view act;         // the act that was playing: "picture", "greetings", "finale", or "end"
};

struct SampleOptions {
  int dataDir = platform::kCurrentDirectory;
  Rate rate = kVgaRate;
  int64_t firstFrame = 0;
  int64_t endFrame = std::numeric_limits<int64_t>::max();  // exclusive
  // How long the screen stays on after the program ends, as it would on the monitor.
  Ticks hold = 3 * platform::kTicksPerSecond;
};

struct SampleResult {
  int exitCode = 0;
  bool stopped = false;  // emit asked to stop, so the run did not reach its end
  Ticks endTime = 0;     // when the program ended
  std::string output;    // what it wrote to standard output (its runtime error message)
};

// Runs the intro on the virtual clock with the melt paced one pass per refresh, as the window
// shows it, and calls emit with every frame from firstFrame up to endFrame or the end of the
// hold, whichever comes first. emit returns false to stop the run.
SampleResult SampleRun(const SampleOptions& options, const std::function<bool(const Sample&)>& emit);

// When the program ends, from a run with nothing sampled; also its exit code and standard output.
Ticks RunLength(int dataDir, int& exitCode, std::string* output = nullptr);

}  // namespace tool
