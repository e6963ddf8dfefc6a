// Long PNG sequences written in parts by forked workers side by side, each part replaying the run.
#pragma once

#include <cstdint>
#include <string>

#include "lib/capture/request.h"
#include "lib/run/sampler.h"

namespace tool {

// Long sequences are written in parts of this many frames, several at once. The parts do not
// depend on the machine, so neither do the files.
inline constexpr int64_t kPartFrames = 256;

// Called by Capture for a request of more than kPartFrames frames on a machine of more than one
// core: the frames options span, written in parts as the PNG sequence request.output.path names.
bool CaptureInParts(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                    std::string& error);

}  // namespace tool
