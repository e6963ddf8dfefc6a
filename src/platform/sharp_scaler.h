// Sharp scaling on the processor, for back ends that draw host pixels themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vga.h"

namespace platform {

// How the picture fills a window (the intro's --scale): the largest 4:3 area, each pixel
// replicated to a whole multiple and fitted linearly (sharp) or sampled at its nearest
// (nearest, uneven pixels); or the largest whole multiples of the pixels, across and down,
// whose shape is nearest the 4:3 screen's, every pixel the same size (integer).
enum class ScaleMode { kSharp, kInteger, kNearest };

struct Area {
  int x;
  int y;
  int width;
  int height;
};

// Called by the back ends when the window's size changes: where a sourceWidth x sourceHeight
// picture, shown at 4:3, stands in a width x height window in mode, centred in black.
Area FitPicture(int width, int height, ScaleMode mode, int sourceWidth = kScreenWidth,
                int sourceHeight = kScreenHeight);

// The same picture the renderer path makes: the picture (320x200 unless told) replicated to
// the next whole multiple at least as large as the shown size, then fitted to it linearly.
// Every host pixel is one source pixel's colour, except at most one row or column where two
// source pixels meet. Works on 32-bit pixels whose four channels are whole bytes, whatever
// their order.
class SharpScaler {
 public:
  explicit SharpScaler(int sourceWidth = kScreenWidth, int sourceHeight = kScreenHeight)
      : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight) {}
  // Called when the shown picture's size in host pixels changes; nearest samples each host
  // pixel's nearest source pixel instead of fitting linearly.
  void Resize(int width, int height, bool nearest = false);
  // Called for each presented frame: the source's colour indices, row by row, through
  // colours, written into the shown area, whose first row starts at dest, rows pitch bytes apart.
  void Scale(const uint8_t* pixels, const uint32_t* colours, uint8_t* dest, int pitch);

 private:
  // One host column or row: the source pixel it shows, and the share (out of 256) of the next
  // one that the linear fit mixes in there.
  struct Tap {
    uint16_t first;
    uint16_t second;
    uint32_t weight;
  };
  static std::vector<Tap> Taps(int size, int source, bool nearest);

  const int sourceWidth_;
  const int sourceHeight_;
  int width_ = 0;
  int height_ = 0;
  bool nearest_ = false;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::vector<uint32_t> lines_;  // each source row scaled across, width_ pixels each
};

}  // namespace platform
