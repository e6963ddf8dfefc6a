// A capture to a video, encoded in this process by x264 and libavcodec in independent groups of frames side by side.
#pragma once

#include <string>

#include "lib/capture/request.h"
#include "lib/run/sampler.h"

namespace tool {

// The frames options span as the video request.output names: sampled into groups, encoded by
// PlanVideo's encoders (encode_groups.h) and written by one muxer in order as the groups finish. False and error when
// it could not be made; nothing is left behind then.
bool CaptureVideo(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                  std::string& error);

}  // namespace tool
