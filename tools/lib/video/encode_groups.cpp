// A video's encoder threads: each takes the next group, renders its frames and encodes them from a key frame of their
// own.
#include "lib/video/encode_groups.h"

#include <memory>
#include <string>

#include "lib/run/sampler.h"
#include "lib/screen/frame_renderer.h"
#include "lib/video/group_encoder.h"
#include "lib/video/video_format.h"

namespace tool {

void EncodeGroups(const OutputSettings& settings, const VideoPlan& plan, bool globalHeader, int64_t firstFrame,
                  GroupQueue& queue, MemoryGate& gate, std::atomic<int64_t>& encoded) {
  while (Group* group = queue.Take()) {
    // No encoder starts that would take the capture past its memory: the group waits for one
    // to end, or goes without once the capture stops.
    if (!gate.Enter([&] { return queue.stopped(); }, [&] { return queue.oldest(group); })) {
      group->frames.clear();
      queue.Done(group);
      continue;
    }
    // Left once the encoder below is gone, and its memory with it.
    const MemoryGate::Turn turn(gate);
    const std::unique_ptr<GroupEncoder> encoder = MakeGroupEncoder(settings, plan, globalHeader);
    FrameRenderer renderer(settings.width, settings.height, true, false, settings.pad);
    std::string error;
    PacketList packets;
    if (encoder->Open(error)) {
      for (std::size_t i = 0; i < group->frames.size(); ++i) {
        FrameJob& job = group->frames[i];
        const bool heldNext = i + 1 < group->frames.size() && !group->frames[i + 1].changed;
        bool same = false;
        const Sample sample{job.frame, job.time, *job.screen, job.changed, "picture"};
        const Image* frame =
            encoder->takesSource() ? renderer.RenderSource(sample, same, error) : renderer.Render(sample, same, error);
        const int64_t pts = settings.kind == OutputKind::kGif ? Hundredths(job.frame - firstFrame, settings.rate)
                                                              : job.frame - firstFrame;
        if (!frame || !encoder->Encode(*frame, same, heldNext, pts, packets, error)) break;
        encoded.fetch_add(1, std::memory_order_relaxed);
        gate.Look();
        // The screen is let go once its last frame is encoded: a group holds only those to come.
        job.screen.reset();
        if (!queue.Add(group, packets)) break;
      }
      if (error.empty() && !queue.stopped() && encoder->Flush(packets, error)) queue.Add(group, packets);
    }
    FreePackets(packets);
    group->error = error;
    group->frames.clear();
    queue.Done(group);
  }
}

}  // namespace tool
