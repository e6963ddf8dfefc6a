// The frame renderer: the sampled screen through the DAC or the console font, at the output size.
#include "lib/screen/frame_renderer.h"

#include <cstring>

#include "lib/screen/console_font.h"

namespace tool {

FrameRenderer::FrameRenderer(int width, int height, bool rgbOnly, bool nativeText, bool pad)
    : width_(width), height_(height), rgbOnly_(rgbOnly), nativeText_(nativeText) {
  area_ = PictureAreaFor(width, height, pad);
  // An area that fills the whole frame needs no bars, so Draw then writes straight into frame_ and
  // skips picture_.
  padded_ = area_.width != width || area_.height != height;
  // Padding forces RGB because the copy into the frame in Draw moves three bytes a pixel, which an
  // indexed picture does not have.
  if (padded_) {
    // The picture is drawn at its area's size; the bars stay as they are made here.
    rgbOnly_ = true;
    width_ = area_.width;
    height_ = area_.height;
    frame_.width = width;
    frame_.height = height;
    frame_.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  }
}

bool FrameRenderer::Same(const Sample& sample, bool graphics, int64_t& phase) const {
  // The text screen also changes with the blink of its cursor (8 refreshes) and characters (16).
  phase = graphics ? -1 : VgaFrameAt(sample.time) / 8 % 4;
  return valid_ && !sample.changed && graphics == lastGraphics_ && phase == lastPhase_;
}

const Image* FrameRenderer::Render(const Sample& sample, bool& same, std::string& error) {
  return Update(sample, true, same, error) ? &frame_ : nullptr;
}

const Image* FrameRenderer::RenderSource(const Sample& sample, bool& same, std::string& error) {
  return Update(sample, false, same, error) ? &source_ : nullptr;
}

bool FrameRenderer::Update(const Sample& sample, bool scaled, bool& same, std::string& error) {
  const bool graphics = sample.screen.graphics();
  int64_t phase = 0;
  same = Same(sample, graphics, phase);
  if (same) return true;
  // Cleared before drawing, so that after a failure the next call draws again instead of reporting
  // the old picture as the same.
  valid_ = false;
  if (!DrawSource(sample, graphics, error)) return false;
  // Without scaled, frame_ falls behind while valid_ still becomes true; a Render after
  // RenderSource could then return an outdated frame, hence one renderer for one of the two.
  if (scaled) Draw(graphics);
  valid_ = true;
  lastGraphics_ = graphics;
  lastPhase_ = phase;
  return true;
}

bool FrameRenderer::DrawSource(const Sample& sample, bool graphics, std::string& error) {
  if (graphics) {
    source_ = RenderGraphics(sample.screen);
    return true;
  }
  const ConsoleFont* font = TextScreenFont(error);
  if (!font) return false;
  source_ = RenderText(sample.screen, *font, VgaFrameAt(sample.time));
  return true;
}

void FrameRenderer::Draw(bool graphics) {
  Image& out = padded_ ? picture_ : frame_;
  const Image& source = source_;
  const int sourceWidth = source.width;
  const int sourceHeight = source.height;
  if (!graphics && nativeText_) {
    out = rgbOnly_ ? ToRgbImage(source) : source;
  } else if (!rgbOnly_ && width_ % sourceWidth == 0 && height_ % sourceHeight == 0) {
    out = ScaleIndexed(source, width_ / sourceWidth, height_ / sourceHeight);
  } else {
    auto& scaler = graphics ? graphicsScaler_ : textScaler_;
    // Each mode keeps its own scaler, since their source sizes differ and the weights are worked
    // out for one pair of sizes.
    if (!scaler) scaler = std::make_unique<AreaScaler>(sourceWidth, sourceHeight, width_, height_);
    out.width = width_;
    out.height = height_;
    // The last frame may have been indexed; a palette left behind would make indexed() true for
    // RGB pixels.
    out.palette.clear();
    out.pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3);
    scaler->ToRgb(source, out.pixels.data());
  }
  if (padded_) {
    const std::size_t rowBytes = static_cast<std::size_t>(area_.width) * 3;
    for (int y = 0; y < area_.height; ++y) {
      std::memcpy(frame_.pixels.data() + (static_cast<std::size_t>(area_.y + y) * frame_.width + area_.x) * 3,
                  picture_.pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
  }
}

}  // namespace tool
