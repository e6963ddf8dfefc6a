// The blocks of a frame that are exactly as in the frame before, which x264 is told it need not look at.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "lib/video/side_by_side.h"

// x264's own header wants the fixed-width types first.
#include <x264.h>

namespace tool {

// Marks in mask (a byte a 16x16 macroblock, in rows) X264_MBINFO_CONSTANT where now equals
// before, or 0. rgb: one plane of packed RGB; otherwise three planes of YUV 4:2:0 that share
// strides with before's.
void MarkUnchanged(const uint8_t* const now[3], const uint8_t* const before[3], const int strides[3], int width,
                   int height, bool rgb, std::vector<uint8_t>& mask);
// The same for the rows of blocks firstRow to endRow alone, of a mask already sized and set to
// X264_MBINFO_CONSTANT: parts of one frame may be marked side by side.
void MarkUnchangedRows(const uint8_t* const now[3], const uint8_t* const before[3], const int strides[3], int width,
                       int height, bool rgb, int firstRow, int endRow, uint8_t* mask);

// The masks of one encoder's frames, each kept until the encoder closes (x264 may still hold
// the frame it was given for).
class UnchangedBlocks {
 public:
  // large: frames of tens of megabytes to compare, which the encoder's threads would wait for,
  // are marked in four parts side by side.
  UnchangedBlocks(int width, int height, bool rgb, bool large)
      : width_(width), height_(height), rgb_(rgb), large_(large) {}

  // The mask of now against before (as MarkUnchanged takes them), valid until this is gone.
  const uint8_t* Mark(const uint8_t* const now[3], const uint8_t* const before[3], const int strides[3]);

 private:
  int width_;
  int height_;
  bool rgb_;
  bool large_;
  std::deque<std::vector<uint8_t>> masks_;
  SideBySide sideBySide_;
};

}  // namespace tool
