// Sharp scaling on the processor, for back ends that draw host pixels themselves.
#pragma once

#include <array>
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

// The largest 4:3 area of a width x height frame, centred: it fills the frame along one side,
// and along the other its length is the whole multiple of step nearest to 4:3 (halves up),
// within the frame; its offsets are multiples of step too. FitPicture's sharp and nearest
// modes are step 1; the tools' padded frames take step 2, so that 4:2:0 video keeps its
// picture and its black bars in blocks of their own.
Area FitFourThree(int width, int height, int step = 1);

// Host rows [first, last) of the shown area.
struct RowSpan {
  int first;
  int last;
};

// What a frame drew again of the shown area: the host rows of each span, across host columns
// [left, right).
struct ScaledChanges {
  std::vector<RowSpan> rows;
  int left = 0;
  int right = 0;
};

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
  // Called for a frame drawn over the last one this scaler drew into the same shown area, which
  // still holds it: only the host pixels that show a source pixel whose index changed, or whose
  // index's colour changed, are drawn again (those rows, between the outermost such columns),
  // and changes says which. A palette step that recolours one index of a picture costs the
  // area where that index stands.
  void ScaleChanges(const uint8_t* pixels, const uint32_t* colours, uint8_t* dest, int pitch, ScaledChanges& changes);

 private:
  // One host column or row: the source pixel it shows, and the share (out of 256) of the next
  // one that the linear fit mixes in there.
  struct Tap {
    uint16_t first;
    uint16_t second;
    uint32_t weight;
  };
  static std::vector<Tap> Taps(int size, int source, bool nearest);
  // Source row y scaled across into its line, through colours, host columns [left, right).
  void ScaleLine(const uint8_t* pixels, const uint32_t* colours, int y, int left, int right);
  void WriteRow(uint8_t* dest, int pitch, int y, int left, int right) const;
  // Which indices source row y holds, as 256 bits.
  void NoteIndices(const uint8_t* pixels, int y);

  const int sourceWidth_;
  const int sourceHeight_;
  int width_ = 0;
  int height_ = 0;
  bool nearest_ = false;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::vector<uint32_t> lines_;  // each source row scaled across, width_ pixels each
  // What the last frame drawn showed: its indices, its colours and each row's set of indices;
  // valid once a whole frame has been drawn at this size.
  bool drawn_ = false;
  std::vector<uint8_t> lastPixels_;
  std::array<uint32_t, 256> lastColours_{};
  std::vector<std::array<uint64_t, 4>> rowIndices_;
  std::vector<uint8_t> dirty_;
};

}  // namespace platform
