// The headless trace: the whole program on the virtual clock, one event a line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/host.h"

namespace tool {

struct TraceOptions {
  int dataDir = platform::kCurrentDirectory;
  std::optional<int64_t> breakAtMs;  // press the break key when the delays reach this sum
  bool markActs = false;             // add an "act NAME" line at the start of each act
};

// Runs the intro and hands each finished line (with its line end) to emit. Returns the
// run's exit code.
int RunTrace(const TraceOptions& options, const std::function<void(std::string_view)>& emit);

}  // namespace tool
