// The frame renderer: the sampled screen through the DAC or the console font, at the output size.
#include "lib/frame_renderer.h"

#include "lib/console_font.h"

namespace tool {

FrameRenderer::FrameRenderer(int width, int height, bool rgbOnly, bool nativeText)
    : width_(width), height_(height), rgbOnly_(rgbOnly), nativeText_(nativeText) {}

// The picture returned is frame_ itself, so it holds only until a later call draws over it. When
// same comes back true, its pixels are those of the call before. Null, with error from the font
// lookup, when the console font cannot be had.
const Image* FrameRenderer::Render(const Sample& sample, bool& same, std::string& error) {
  const bool graphics = sample.screen.graphics();
  // The text screen also changes with the blink of its cursor (8 refreshes) and characters (16).
  const int64_t phase = graphics ? -1 : VgaFrameAt(sample.time) / 8 % 4;
  // In text, refreshes 40 to 47 all give phase 1 (40 / 8 % 4) and share one picture; in graphics
  // the phase stays -1, so time alone never forces a redraw.
  if (valid_ && !sample.changed && graphics == lastGraphics_ && phase == lastPhase_) {
    same = true;
    return &frame_;
  }
  same = false;
  // Cleared before the work, so that a failed font lookup does not let the next call hand out the
  // old frame as current.
  valid_ = false;
  Image source;
  int sourceWidth = kScreenWidth;
  int sourceHeight = kScreenHeight;
  if (graphics) {
    source = RenderGraphics(sample.screen);
  } else {
    const ConsoleFont* font = TextScreenFont(error);
    if (!font) return nullptr;
    source = RenderText(sample.screen, *font, VgaFrameAt(sample.time));
    sourceWidth = kTextWidth;
    sourceHeight = kTextHeight;
  }
  if (!graphics && nativeText_) {
    frame_ = rgbOnly_ ? ToRgbImage(source) : std::move(source);
  } else if (!rgbOnly_ && width_ % sourceWidth == 0 && height_ % sourceHeight == 0) {
    // Whole multiples keep the picture indexed; the two factors may differ.
    frame_ = ScaleIndexed(source, width_ / sourceWidth, height_ / sourceHeight);
  } else {
    auto& scaler = graphics ? graphicsScaler_ : textScaler_;
    // Made at first use and kept, one for each mode, because the source sizes are fixed in it.
    if (!scaler) scaler = std::make_unique<Scaler>(sourceWidth, sourceHeight, width_, height_);
    frame_.width = width_;
    frame_.height = height_;
    // An earlier frame may have been indexed and left its palette here.
    frame_.palette.clear();
    frame_.pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3);
    scaler->ToRgb(source, frame_.pixels.data());
  }
  valid_ = true;
  lastGraphics_ = graphics;
  lastPhase_ = phase;
  return &frame_;
}

}  // namespace tool
