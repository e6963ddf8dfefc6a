// What made a capture, as its video says it in its comment: the tool, the data set, the frames, the rate, the size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/run/timing.h"

namespace tool {

struct CaptureStamp {
  std::string tool;        // "intro-tool 1.0.0"
  std::string dataSha256;  // 64 lower-case hex digits
  int64_t firstFrame = 0;  // the frames of the run at rate, both in the capture
  int64_t lastFrame = 0;
  Rate rate;
  int width = 0;
  int height = 0;
  bool pad = false;
};

// The stamp of a capture by this tool.
CaptureStamp StampFor(const std::string& dataSha256, int64_t firstFrame, int64_t endFrame, Rate rate, int width,
                      int height, bool pad);

// One line that people read and verify parses back:
//   intro-tool 1.0.0; data SHA-256 9f86...; frames 71 to 140 at 125875/1796 a second, 0:01.000 to 0:02.000;
//   1600x1200
// (one line, "padded" after the size for a picture between bars).
std::string FormatStamp(const CaptureStamp& stamp);
// Nothing when text is no stamp of this tool's.
std::optional<CaptureStamp> ParseStamp(std::string_view text);

// The SHA-256 of data.000 to data.003 in dataDir one after the other, as `cat data.00? |
// sha256sum` gives it; a file that is missing, or no regular file the run could read, counts
// as empty. Needs LoadLibav. False and error when a read fails.
bool DataSetSha256(int dataDir, std::string& hex, std::string& error);

}  // namespace tool
