// The pictures a YUV encoder is given: the screen's colours in BT.709 at its own size, scaled by area into 4:2:0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/screen/image.h"
#include "lib/screen/render.h"
#include "lib/video/libav_library.h"
#include "lib/video/side_by_side.h"

namespace tool {

// The 4:2:0 pictures of a width x height video, made as the encoders of .mp4 and .webm take
// them and as verify holds their frames against. Needs LoadLibav.
class YuvPicture {
 public:
  YuvPicture(int width, int height, bool pad) : width_(width), height_(height), pad_(pad) {}
  ~YuvPicture();
  YuvPicture(const YuvPicture&) = delete;
  YuvPicture& operator=(const YuvPicture&) = delete;

  // screen: the screen at its own size, indexed or RGB (FrameRenderer::RenderSource). Draws
  // the picture over its area of planes (Y, U, V, strides bytes a row apart); what lies outside
  // it, the bars, is left as it was. False when out of memory.
  bool Draw(const Image& screen, uint8_t* const planes[3], const int strides[3]);

 private:
  int width_;
  int height_;
  bool pad_;
  SwsContext* sws_ = nullptr;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  std::vector<uint8_t> yuv_[3];  // the screen's colours at its own size, in 4:4:4
  std::unique_ptr<AreaScaler> luma_;
  std::unique_ptr<AreaScaler> chroma_;
  std::array<std::vector<uint32_t>, 4> scratch_;  // the scalers' sums: Y's two halves, U and V
  SideBySide sideBySide_;
};

}  // namespace tool
