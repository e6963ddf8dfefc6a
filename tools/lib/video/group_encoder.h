// One encoder of a group of frames, from its key frame to its flush: H.264 through x264, or libavcodec's VP9 and GIF.
#pragma once

#include <memory>
#include <string>

#include "lib/output/output.h"
#include "lib/screen/image.h"
#include "lib/video/libav_library.h"
#include "lib/video/packet_list.h"
#include "lib/video/video_plan.h"

namespace tool {

// Every group's encoder is set up alike, so that the groups' streams follow on from each other.
class GroupEncoder {
 public:
  virtual ~GroupEncoder() = default;

  virtual bool Open(std::string& error) = 0;
  // The stream as the container describes it, for an encoder that has been opened.
  virtual bool Describe(AVCodecParameters* parameters) const = 0;
  // Whether Encode takes the screen at its own size (YUV video), rather than RGB frames.
  virtual bool takesSource() const = 0;
  // frame: RGB at the output size, or with takesSource the screen at its own size (indexed);
  // same: it equals the frame before, and goes in again as it was (a GIF lengthens its frame
  // instead). pts in the codec's time base (video_format.h). heldNext: the frame after this
  // one is the same screen.
  virtual bool Encode(const Image& frame, bool same, bool heldNext, int64_t pts, PacketList& out,
                      std::string& error) = 0;
  virtual bool Flush(PacketList& out, std::string& error) = 0;
};

// The encoder of a video of settings: H.264 (.mkv, .mp4) straight through x264, told which
// blocks are unchanged (x264_group.cpp), or libavcodec's (.webm's VP9, the GIF;
// libav_group.cpp). globalHeader: the container wants the stream's headers apart.
std::unique_ptr<GroupEncoder> MakeX264Group(const OutputSettings& settings, const VideoPlan& plan);
std::unique_ptr<GroupEncoder> MakeLibavGroup(const OutputSettings& settings, const VideoPlan& plan, bool globalHeader);
inline std::unique_ptr<GroupEncoder> MakeGroupEncoder(const OutputSettings& settings, const VideoPlan& plan,
                                                      bool globalHeader) {
  const bool h264 = settings.kind == OutputKind::kMkv || settings.kind == OutputKind::kMp4;
  return h264 ? MakeX264Group(settings, plan) : MakeLibavGroup(settings, plan, globalHeader);
}

}  // namespace tool
