// A video's container: its header, the groups' packets in order as they finish, its trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/files/output_file.h"
#include "lib/output/output.h"
#include "lib/video/gif_stream.h"
#include "lib/video/libav_library.h"
#include "lib/video/packet_list.h"
#include "lib/video/video_plan.h"

namespace tool {

// The container: its header from an encoder set up as every group's is, then the groups'
// packets in order, then its trailer.
class Muxer {
 public:
  Muxer() = default;
  ~Muxer();
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  // Into file, which the caller commits once Finish is done; stamp: what made the file
  // (capture_stamp.h), for its comment.
  bool Open(const OutputSettings& settings, const VideoPlan& plan, OutputFile& file, const std::string& stamp,
            std::string& error);

  // Whether the container wants the stream's headers apart (each group's encoder is told).
  bool globalHeader() const { return globalHeader_; }

  // The next packets of the stream, in order; they are freed.
  bool Write(PacketList& packets, std::string& error);

  // end: the first frame after the last, in the codec's time base.
  bool Finish(int64_t end, std::string& error);

 private:
  // The groups' packets made frames of one GIF stream (gif_stream.h).
  bool GifFrame(AVPacket* packet, std::string& error);
  bool WriteFailed(int code, std::string& error);

  OutputSettings settings_{};
  std::string target_;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  AVRational codecTimeBase_{1, 1};
  bool globalHeader_ = false;
  int64_t lastPts_ = -1;
  GifStream gif_{""};
  std::vector<uint8_t> gifBytes_;
};

}  // namespace tool
