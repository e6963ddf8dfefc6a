// The screen as host images: graphics through the DAC, the text screen in a console font, and scaling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/screen/console_font.h"
#include "lib/screen/image.h"
#include "platform/sharp_scaler.h"
#include "platform/text_screen.h"
#include "platform/vga.h"

namespace tool {

// Mode 13h pixels are 5:6 (width:height) on a 4:3 screen, so 1600x1200 is an exact 5x6 scale.
inline constexpr int kPixelAspectX = 5;
inline constexpr int kPixelAspectY = 6;
inline constexpr int kDefaultWidth = 1600;
inline constexpr int kDefaultHeight = 1200;

// The text screen is 80x25 cells of 8x16 dots, 640x400 in all, also shown at 4:3.
using platform::kTextHeight;
using platform::kTextWidth;

// The pixel shape that shows a width x height frame at 4:3, reduced (5:6 for 320x200).
void PixelAspectFor(int width, int height, int& aspectX, int& aspectY);

// Where the 4:3 picture lies in a width x height frame: all of it, or with pad the largest 4:3
// area in its middle (even sides and offsets, so that 4:2:0 video keeps the bars black), the
// rest black.
inline platform::Area PictureAreaFor(int width, int height, bool pad) {
  return pad ? platform::FitFourThree(width, height, 2) : platform::Area{0, 0, width, height};
}

// The 320x200 picture, indexed, with the DAC as its palette.
Image RenderGraphics(const vga::Snapshot& screen);

// The 640x400 text screen, indexed with the sixteen text colours. vgaFrame, the count of
// 70 Hz refreshes since the run began, sets the phase of the blinking cursor and characters.
Image RenderText(const vga::Snapshot& screen, const ConsoleFont& font, int64_t vgaFrame);

using platform::VgaFrameAt;

// Nearest-neighbour by whole factors; the result keeps the source's palette.
Image ScaleIndexed(const Image& source, int factorX, int factorY);

// Resizes by area: each output pixel is the average of the source area it covers, weighted
// by exact overlap. Along an axis with a whole factor that is plain pixel replication, and
// otherwise an edge blends over at most one pixel, so pixel art stays sharp at any size.
class AreaScaler {
 public:
  AreaScaler(int sourceWidth, int sourceHeight, int width, int height);
  // source indexed or RGB of the source size; out takes width * height * 3 bytes of RGB.
  void ToRgb(const Image& source, uint8_t* out) const;
  // One plane of a byte a pixel (a video's Y, U or V), rows of the source size one after the
  // other, into rows of out that lie stride bytes apart: the output's rows firstRow to endRow
  // (out points at row 0), so that parts of one plane can be made side by side. scratch holds
  // the sums between the passes (two rows of the output's width), kept by the caller from frame
  // to frame.
  void ToPlane(const uint8_t* source, uint8_t* out, std::ptrdiff_t stride, int firstRow, int endRow,
               std::vector<uint32_t>& scratch) const;
  int height() const { return height_; }
  bool wholeFactors() const { return factorX_ > 0 && factorY_ > 0; }

 private:
  struct Tap {
    int index;
    uint32_t weight;  // overlap in units where the whole output pixel is the source length
  };
  static std::vector<std::vector<Tap>> Taps(int sourceLength, int length);
  // The non-whole scaling: the output's rows firstRow to endRow, stride bytes apart, each
  // blended down from the sums across (rowLength of them) of the source rows it covers, which
  // sumAcross(sourceRow, sums) makes, then each of its pixels widened to widen (a whole factor
  // across: the rows are rowLength * widen long). scratch keeps the two source rows summed
  // last, so that memory stays a few rows whatever the shape.
  template <typename SumAcross>
  void Blend(const SumAcross& sumAcross, std::size_t rowLength, int widen, uint8_t* out, std::ptrdiff_t stride,
             int firstRow, int endRow, std::vector<uint32_t>& scratch) const;

  int sourceWidth_;
  int sourceHeight_;
  int width_;
  int height_;
  int factorX_ = 0;  // the whole factor along each axis, 0 when there is none
  int factorY_ = 0;
  std::vector<std::vector<Tap>> columns_;
  std::vector<std::vector<Tap>> rows_;
  // Where every column takes at most two source pixels next to each other: the first, the step
  // to the second (0 for none) and the two weights, column by column.
  std::vector<int> pairFirst_;
  std::vector<uint8_t> pairStep_;
  std::vector<uint32_t> pairWeights_;
};

// An indexed image as RGB.
Image ToRgbImage(const Image& indexed);

}  // namespace tool
