// Frames of an output size from samples of the screen, drawn only when the screen changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/run/sampler.h"
#include "lib/screen/image.h"
#include "lib/screen/render.h"

namespace tool {

// Frames of an output size from samples. Exact replications of the screen stay indexed
// (graphics at whole factors, the text screen at whole factors of 640x400); other sizes
// and text are RGB. Also keeps the last frame, so a frame that did not change is not drawn again.
class FrameRenderer {
 public:
  // nativeText: the text screen at 640x400 whatever the size (for still pictures); pad: the
  // picture in the middle of the frame at 4:3 with black bars (always RGB).
  FrameRenderer(int width, int height, bool rgbOnly, bool nativeText = false, bool pad = false);
  // The frame for sample; same tells whether it equals the previous frame. Nothing (and
  // error) when the text screen is needed and there is no console font.
  const Image* Render(const Sample& sample, bool& same, std::string& error);
  // The screen of sample at its own size, indexed: the 320x200 picture with the DAC, or the
  // 640x400 text screen; same as Render says it. For encoders that scale it themselves.
  const Image* RenderSource(const Sample& sample, bool& same, std::string& error);

 private:
  // Draws sample's screen (and with scaled its frame) unless same says it shows what the frame
  // before did; false and error without a font. One renderer serves Render or RenderSource.
  bool Update(const Sample& sample, bool scaled, bool& same, std::string& error);
  // Whether sample shows what the frame before did; else the new phase of the text screen.
  bool Same(const Sample& sample, bool graphics, int64_t& phase) const;
  // The screen of sample at its own size into source_; false and error without a font.
  bool DrawSource(const Sample& sample, bool graphics, std::string& error);
  // Draws source_ at width_ x height_ into frame_.
  void Draw(bool graphics);

  int width_;
  int height_;
  bool rgbOnly_;
  platform::Area area_{};
  bool padded_ = false;
  Image picture_;  // with pad: the picture at its own size, before it goes into the frame
  bool nativeText_;
  Image frame_;
  Image source_;
  bool valid_ = false;
  bool lastGraphics_ = false;
  int64_t lastPhase_ = -1;
  std::unique_ptr<AreaScaler> graphicsScaler_;
  std::unique_ptr<AreaScaler> textScaler_;
};

}  // namespace tool
