// H.264 straight through libx264 (found at run time), which is told the macroblocks that did not change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// x264's own header wants the fixed-width types first.
#include <x264.h>

#include "lib/video/h264_skip.h"
#include "lib/video/packet_list.h"

namespace tool {

// Loads libx264 of the build the tool was compiled against, once, before any encoder opens;
// false and error (naming the Debian package) when it is missing.
bool LoadX264(std::string& error);

struct X264Setup {
  int width = 0;
  int height = 0;
  bool rgb = false;  // packed RGB in and coded as RGB; otherwise YUV 4:2:0, BT.709 limited range
  int threads = 1;   // more than one: slices of each frame
  const char* preset = "ultrafast";
  std::string params;  // x264's own "key=value:key=value"
  int qp = -1;         // a constant quantiser (0: lossless), or
  int crf = -1;        // a constant rate factor
  int rateNum = 0;     // frames a second; timestamps count frames
  int rateDen = 1;
  int aspectX = 1;  // the pixel's shape
  int aspectY = 1;
  // Where held frames are written without x264, the changed pictures next to them are coded
  // finer than its rate control alone would (see Encode).
  bool finerAroundHeld = false;
};

// One stream from its key frame to its flush. Its packets are Annex B, as libavformat's
// Matroska and MP4 muxers take them with the headers as extradata.
class X264Encoder {
 public:
  X264Encoder() = default;
  ~X264Encoder();
  X264Encoder(const X264Encoder&) = delete;
  X264Encoder& operator=(const X264Encoder&) = delete;

  bool Open(const X264Setup& setup, std::string& error);

  // The sequence and picture parameter sets, for the container's header.
  const std::vector<uint8_t>& headers() const { return headers_; }
  // How many frames a packet may come after its own (B-frames), as libavformat counts it.
  int delay() const { return delay_; }
  int macroblocks() const { return mbWidth_ * mbHeight_; }

  // planes and strides: packed RGB (one plane) or YUV 4:2:0 (three), which x264 copies before it
  // returns. unchanged: a byte a macroblock, in rows, X264_MBINFO_CONSTANT where the pixels are
  // exactly the frame before's, or nullptr (x264 skips those blocks without a look, where its
  // settings let that give the same stream every time); it must stay as it is until the encoder closes,
  // since x264 may read it for a frame it still holds. heldNext: the frame after is the same,
  // so that this picture stays on screen (with finerAroundHeld it is then coded finer).
  bool Encode(const uint8_t* const planes[3], const int strides[3], const uint8_t* unchanged, int64_t pts,
              bool heldNext, PacketList& out, std::string& error);
  // A frame the same as the one before (planes as for Encode). Where the stream's syntax lets a
  // picture of skipped blocks be written without the encoder (see h264_skip.h), it is;
  // otherwise x264 is told that no block changed.
  bool Hold(const uint8_t* const planes[3], const int strides[3], int64_t pts, PacketList& out, std::string& error);
  bool Flush(PacketList& out, std::string& error);

 private:
  // The frame before again, as timestamp pts, without encoding it.
  bool Repeat(int64_t pts, PacketList& out, std::string& error);
  bool Take(int bytes, const x264_nal_t* nals, int count, const x264_picture_t& picture, PacketList& out,
            std::string& error);
  // A packet of data, after the SEI if it is the first.
  bool Emit(const uint8_t* data, std::size_t size, int64_t pts, int64_t dts, bool key, PacketList& out,
            std::string& error);

  x264_t* encoder_ = nullptr;
  bool rgb_ = false;
  int mbWidth_ = 0;
  int mbHeight_ = 0;
  int delay_ = 0;
  std::vector<uint8_t> headers_;
  std::vector<uint8_t> sei_;  // x264's version and settings, ahead of the first packet
  std::optional<SkipSyntax> skip_;
  uint32_t sinceKey_ = 0;           // pictures since the last key frame, which numbers the next
  uint32_t repeated_ = 0;           // of them written here, which x264's frame numbers leave out
  std::vector<uint8_t> unchanged_;  // every block, for held frames x264 is given
  bool finerAroundHeld_ = false;
  bool marks_ = false;          // x264 is told which blocks are unchanged
  int heldBefore_ = 0;          // pictures written here since x264's last
  std::vector<float> offsets_;  // quantiser offsets of the picture x264 is given, a block each
};

}  // namespace tool
