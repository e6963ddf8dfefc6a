// Screen wipes: the melt, row fills, the white flash and the cleared text band.
#include "gfx/wipes.h"

#include <cstdint>
#include <cstring>

#include "gfx/fades.h"
#include "gfx/palette.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace {

inline constexpr int kLastRow = kScreenHeight - 1;

uint8_t* Row(int y) { return VideoMemory + y * kScreenWidth; }

// A forward byte copy from row r to row r + 1 up to the last visible byte reads, one row
// behind itself, the bytes it has just written, so it replicates row r down the screen
// rather than shifting the picture. The dependence is 320 bytes apart, so the compiler may
// still move up to a row at a time without changing the result.
void MeltPass(int r) {
  uint8_t* source = Row(r);
  const int count = static_cast<int>(kVisibleBytes) - (r + 1) * kScreenWidth;
  for (int i = 0; i < count; ++i) source[i + kScreenWidth] = source[i];
}

}  // namespace

void Melt(uint16_t step) {
  int r = kLastRow;
  for (;;) {
    MeltPass(r);
    // A pass has no wait of its own; one display frame per pass keeps the smear visible.
    PaceDisplayFrame();
    // A step of 0 would repeat the empty pass for row 199 forever; it ends after that pass.
    if (step == 0 || r < step) break;
    r -= step;
    if (r == 0) break;
  }
  Delay(step);
}

void FillRows(uint8_t colour) {
  for (int y = 0; y < kScreenHeight; ++y) {
    Delay(5);
    std::memset(Row(y), colour, kScreenWidth);
  }
}

void Flash(uint8_t colour) {
  SetColor(colour, 63, 63, 63);
  FillRows(colour);
  GreyRamp(colour, 63, 0, 20);
}

// The band holds a text line drawn at y = 3 with its shadow.
void ClearBand() {
  for (int y = 3; y <= 24; ++y) std::memset(Row(y), 0, kScreenWidth);
}
