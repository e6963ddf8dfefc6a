// A GIF's palettes, one for each frame, by libavfilter's palettegen and paletteuse.
#pragma once

#include <functional>
#include <string>

#include "lib/video/libav_library.h"

namespace tool {

// A palette for each frame: a frame of the intro never has more than 256 colours, so none is
// lost, and no frame waits for a palette of the whole video.
class GifPalette {
 public:
  GifPalette() = default;
  ~GifPalette();
  GifPalette(const GifPalette&) = delete;
  GifPalette& operator=(const GifPalette&) = delete;

  // RGB24 frames of width x height with pixels of aspect's shape, timed in hundredths.
  bool Open(int width, int height, AVRational aspect, std::string& error);
  // Takes frame (kept as it is), or with nullptr the end of the frames; each paletted frame
  // that comes out goes to take, which returns false to stop.
  bool Filter(AVFrame* frame, const std::function<bool(const AVFrame*)>& take, std::string& error);

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* filtered_ = nullptr;
};

}  // namespace tool
