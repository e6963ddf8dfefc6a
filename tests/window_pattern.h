// The known picture the window test shows and then finds again in a grab of the window.
#pragma once

#include <cstdint>

namespace pattern {

// Pixel (x, y) holds colour (x mod 16) + 16 (y mod 16): red tells the column apart from its
// neighbours, green the row, so the scaling can be read along each axis on its own.
constexpr uint8_t IndexAt(int x, int y) { return static_cast<uint8_t>((x & 15) | (y & 15) << 4); }

// The DAC in phase 0, and in phase 1 after the run changes only the DAC, so a palette write
// alone must recolour the window. No entry is black, so the black bars are told apart.
struct Levels {
  uint8_t r, g, b;
};
constexpr Levels LevelsOf(uint8_t index, int phase) {
  const int column = index & 15;
  const int row = index >> 4;
  const uint8_t r = static_cast<uint8_t>(4 * column + 2);
  const uint8_t g = static_cast<uint8_t>(4 * row + 1);
  // Blue walks through every one of the 64 levels, so each goes through the conversion.
  const uint8_t b = static_cast<uint8_t>((index * 7 + 3 * phase) & 63);
  if (phase == 0) return Levels{r, g, b};
  return Levels{static_cast<uint8_t>(63 - r), static_cast<uint8_t>(63 - g), b};
}

}  // namespace pattern
