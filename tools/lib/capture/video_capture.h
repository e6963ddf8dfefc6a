// Videos encoded in this process by x264 and libavcodec, in independent runs of frames side by side, muxed as they
// finish.
#pragma once

#include <string>

#include "lib/capture/request.h"
#include "lib/run/sampler.h"
#include "lib/video/video_plan.h"

namespace tool {

// The frames options span as the video request.output names, made by PlanVideo's encoders and
// written by one muxer in order as their groups finish. False and error when it could not be
// made; nothing is left behind then.
bool CaptureVideo(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                  std::string& error);

}  // namespace tool
