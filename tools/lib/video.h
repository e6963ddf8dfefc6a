// Videos encoded in this process by x264 and libavcodec, in independent runs of frames side by side, muxed as they
// finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/capture.h"
#include "lib/sampler.h"

namespace tool {

// How a video of settings is encoded: the codec, its threads, and how frames are grouped.
struct VideoPlan {
  const char* codec;  // "x264" (H.264, straight through x264), or libavcodec's name of the encoder
  int threads;        // each encoder's own threads (they shape the stream, so never from the machine)
  int workers;        // encoders at work at once: the cores, as far as memory allows
  // A group of frames is encoded on its own from a key frame. Each changed frame costs 1000, a
  // held one heldCost; a group ends once it costs groupCost.
  int64_t heldCost;
  int64_t groupCost;
  std::size_t heldPacketBytes;  // what a group waiting its turn keeps of its packets in memory
  int64_t encoderBytes;         // what one encoder takes in memory, as measured
};
VideoPlan PlanVideo(const OutputSettings& settings, unsigned cores);

// The frames options span as the video request.output names, made by PlanVideo's encoders and
// written by one muxer in order as their groups finish. False and error when it could not be
// made; nothing is left behind then.
bool CaptureVideo(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                  std::string& error);

}  // namespace tool
