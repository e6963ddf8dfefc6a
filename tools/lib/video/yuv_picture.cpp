// The YUV encoders' pictures: colours converted where each is one pixel, then scaled by area the way RGB frames are.
#include "lib/video/yuv_picture.h"

namespace tool {

YuvPicture::~YuvPicture() { Av().sws_freeContext(sws_); }

// The colours are converted at the screen's own size, where each is one pixel, then scaled
// by area in YUV, the way the RGB frames are: at whole factors Y is exactly what converting
// the full-size frame gives, and each U and V is the mean over its 2x2 pixels.
bool YuvPicture::Draw(const Image& screen, uint8_t* const planes[3], const int strides[3]) {
  if (!sws_ || screen.width != sourceWidth_ || screen.height != sourceHeight_) {
    Av().sws_freeContext(sws_);
    sourceWidth_ = screen.width;
    sourceHeight_ = screen.height;
    sws_ = Av().sws_getContext(sourceWidth_, sourceHeight_, AV_PIX_FMT_RGB24, sourceWidth_, sourceHeight_,
                               AV_PIX_FMT_YUV444P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    // BT.709, limited range: what browsers and players read RGB video as.
    Av().sws_setColorspaceDetails(sws_, Av().sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                  Av().sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    const platform::Area area = PictureAreaFor(width_, height_, pad_);
    luma_ = std::make_unique<AreaScaler>(sourceWidth_, sourceHeight_, area.width, area.height);
    chroma_ = std::make_unique<AreaScaler>(sourceWidth_, sourceHeight_, area.width / 2, area.height / 2);
    for (auto& plane : yuv_) {
      plane.resize(static_cast<std::size_t>(sourceWidth_) * static_cast<std::size_t>(sourceHeight_));
    }
  }
  const Image rgb = screen.indexed() ? ToRgbImage(screen) : screen;
  const uint8_t* in[1] = {rgb.pixels.data()};
  const int inStride[1] = {sourceWidth_ * 3};
  uint8_t* yuv[3] = {yuv_[0].data(), yuv_[1].data(), yuv_[2].data()};
  const int yuvStrides[3] = {sourceWidth_, sourceWidth_, sourceWidth_};
  Av().sws_scale(sws_, in, inStride, 0, sourceHeight_, yuv, yuvStrides);
  const platform::Area area = PictureAreaFor(width_, height_, pad_);
  uint8_t* const y = planes[0] + static_cast<std::ptrdiff_t>(area.y) * strides[0] + area.x;
  const auto toChroma = [&](int c) {
    chroma_->ToPlane(yuv_[c].data(), planes[c] + static_cast<std::ptrdiff_t>(area.y / 2) * strides[c] + area.x / 2,
                     strides[c], 0, chroma_->height(), scratch_[c]);
  };
  if (luma_->wholeFactors()) {
    luma_->ToPlane(yuv_[0].data(), y, strides[0], 0, luma_->height(), scratch_[0]);
    toChroma(1);
    toChroma(2);
    return true;
  }
  // Scaled by area, a large frame is milliseconds of sums, which the encoder's threads would
  // wait for: the two halves of Y, U and V are made side by side.
  const int half = luma_->height() / 2;
  sideBySide_.Run({[&] { luma_->ToPlane(yuv_[0].data(), y, strides[0], 0, half, scratch_[0]); }, [&] { toChroma(1); },
                   [&] { toChroma(2); }},
                  [&] { luma_->ToPlane(yuv_[0].data(), y, strides[0], half, luma_->height(), scratch_[3]); });
  return true;
}

}  // namespace tool
