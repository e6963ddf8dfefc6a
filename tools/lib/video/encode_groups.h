// The work of one of a video's encoder threads: groups of frames from the queue, each encoded from its key frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "lib/output/output.h"
#include "lib/video/group_queue.h"
#include "lib/video/memory_gate.h"
#include "lib/video/video_plan.h"

namespace tool {

// An encoder's share: groups until none is left, each drawn at the output's size and encoded
// by an encoder of its own (group_encoder.h), its packets handed back to the queue for the
// muxer; encoded counts the frames as they go. firstFrame: the capture's first, at time 0.
// An encoder starts only as the gate lets it.
void EncodeGroups(const OutputSettings& settings, const VideoPlan& plan, bool globalHeader, int64_t firstFrame,
                  GroupQueue& queue, MemoryGate& gate, std::atomic<int64_t>& encoded);

}  // namespace tool
