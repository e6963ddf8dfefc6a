// A video's encoded packets as they pass from an encoder to the muxer.
#pragma once

#include <vector>

#include "lib/video/libav_library.h"

namespace tool {

using PacketList = std::vector<AVPacket*>;

inline void FreePackets(PacketList& packets) {
  for (AVPacket*& p : packets) Av().av_packet_free(&p);
  packets.clear();
}

}  // namespace tool
