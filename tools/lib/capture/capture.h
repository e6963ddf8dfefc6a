// A whole capture of a run on the virtual clock: the one call that makes it.
#pragma once

#include <string>

#include "lib/capture/request.h"

namespace tool {

// Runs the capture: a video by video_capture.h, a long PNG sequence in parts side by side
// (capture_parts.h); false and error when it could not be made (nothing is left behind then).
bool Capture(const CaptureRequest& request, CaptureReport& report, std::string& error);

}  // namespace tool
