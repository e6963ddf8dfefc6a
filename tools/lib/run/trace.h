// The headless trace: the whole program on the virtual clock, one event a line.
#pragma once

#include <cstddef>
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

// Called by the trace at each wait: the CRC-32 of a buffer of size bytes, once its bytes
// [begin, end) have changed from before to now, from crc, its CRC-32 before. CRC-32 is linear,
// so the sum of the change alone, carried past the bytes after it (a few multiplications),
// turns the one CRC into the other: a small change costs as much as its span, not the buffer.
uint32_t Crc32AfterChange(uint32_t crc, const uint8_t* before, const uint8_t* now, std::size_t begin, std::size_t end,
                          std::size_t size);

}  // namespace tool
