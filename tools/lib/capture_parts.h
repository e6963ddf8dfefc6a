// Long captures encoded in parts by forked workers side by side, then joined without re-encoding.
#pragma once

#include <cstdint>
#include <string>

#include "lib/capture.h"
#include "lib/sampler.h"

namespace tool {

// Long videos are encoded in parts of this many frames, several at once, then joined without
// re-encoding. The parts do not depend on the machine, so neither does the file.
inline constexpr int64_t kPartFrames = 256;

// Called by Capture for a request of more than kPartFrames frames on a machine of more than one
// core: the frames options span, encoded in parts and joined into request.output.path.
bool CaptureInParts(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                    std::string& error);

}  // namespace tool
