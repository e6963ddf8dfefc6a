// The blocks of a frame that are exactly as before, a byte a macroblock, compared row by row.
#include "lib/video/unchanged_blocks.h"

#include <algorithm>
#include <cstring>

#include "lib/video/side_by_side.h"

namespace tool {

// Finds the macroblocks that did not change between two frames by comparing their bytes. Each mask
// starts with every block marked constant, and MarkUnchangedRows only clears marks, so a block
// stays marked only if it is alike in all planes compared. UnchangedBlocks::Mark does this whole
// or, for large frames, in four bands of rows through SideBySide.
void MarkUnchanged(const uint8_t* const now[3], const uint8_t* const before[3], const int strides[3], int width,
                   int height, bool rgb, std::vector<uint8_t>& mask) {
  mask.assign(static_cast<std::size_t>((width + 15) / 16) * static_cast<std::size_t>((height + 15) / 16),
              X264_MBINFO_CONSTANT);
  MarkUnchangedRows(now, before, strides, width, height, rgb, 0, (height + 15) / 16, mask.data());
}

void MarkUnchangedRows(const uint8_t* const now[3], const uint8_t* const before[3], const int strides[3], int width,
                       int height, bool rgb, int firstRow, int endRow, uint8_t* mask) {
  const int mbWidth = (width + 15) / 16;
  // Rows alike are passed whole; a row that differs clears the blocks it differs in.
  const auto compare = [&](int plane, int planeWidth, int planeHeight, int bytesPerPixel, int blockSize) {
    const std::size_t rowBytes = static_cast<std::size_t>(planeWidth) * static_cast<std::size_t>(bytesPerPixel);
    const std::size_t blockBytes = static_cast<std::size_t>(blockSize) * static_cast<std::size_t>(bytesPerPixel);
    for (int y = firstRow * blockSize; y < std::min(planeHeight, endRow * blockSize); ++y) {
      const uint8_t* a = now[plane] + static_cast<std::ptrdiff_t>(y) * strides[plane];
      const uint8_t* b = before[plane] + static_cast<std::ptrdiff_t>(y) * strides[plane];
      if (std::memcmp(a, b, rowBytes) == 0) continue;
      uint8_t* row = mask + static_cast<std::size_t>(y / blockSize) * static_cast<std::size_t>(mbWidth);
      for (int mb = 0; mb < mbWidth; ++mb) {
        const std::size_t from = static_cast<std::size_t>(mb) * blockBytes;
        // The last block may be narrow: at a width of 1366, block 85 starts at byte 1360 of luma
        // and compares 6 bytes, so nothing past the picture is read.
        if (row[mb] && std::memcmp(a + from, b + from, std::min(blockBytes, rowBytes - from)) != 0) row[mb] = 0;
      }
    }
  };
  if (rgb) {
    compare(0, width, height, 3, 16);
  } else {
    compare(0, width, height, 1, 16);
    compare(1, (width + 1) / 2, (height + 1) / 2, 1, 8);
    compare(2, (width + 1) / 2, (height + 1) / 2, 1, 8);
  }
}

const uint8_t* UnchangedBlocks::Mark(const uint8_t* const now[3], const uint8_t* const before[3],
                                     const int strides[3]) {
  // Growing a deque at its end leaves its elements in place, so masks handed out earlier stay
  // valid.
  std::vector<uint8_t>& mask = masks_.emplace_back();
  if (!large_) {
    MarkUnchanged(now, before, strides, width_, height_, rgb_, mask);
    return mask.data();
  }
  const int rows = (height_ + 15) / 16;
  mask.assign(static_cast<std::size_t>((width_ + 15) / 16) * static_cast<std::size_t>(rows), X264_MBINFO_CONSTANT);
  const auto part = [&](int i) {
    // Bands meet without overlap, so no two threads write the same mask byte: 135 rows split at
    // 33, 67 and 101.
    MarkUnchangedRows(now, before, strides, width_, height_, rgb_, rows * i / 4, rows * (i + 1) / 4, mask.data());
  };
  sideBySide_.Run({[&] { part(0); }, [&] { part(1); }, [&] { part(2); }}, [&] { part(3); });
  return mask.data();
}

}  // namespace tool
