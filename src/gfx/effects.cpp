// Full-screen effects of the finale: static, sine dots, stretched bars and blinds.
#include "gfx/effects.h"

#include <cmath>
#include <cstdint>

#include "gfx/palette.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace {

inline constexpr uint16_t kNoiseRoundMs = 50;
inline constexpr uint16_t kBarRowMs = 5;
inline constexpr uint16_t kBlindStepMs = 10;
inline constexpr int kBarRows = 191;
inline constexpr int kBlindSteps = 20;
inline constexpr int kBlindsPerStep = 10;

}  // namespace

void Noise(uint8_t rounds) {
  // Entry 0 keeps its colour until the first round shifts entry 1 onto it.
  for (int i = 1; i <= 255; ++i) {
    const uint8_t v = static_cast<uint8_t>(Random(63));
    SetColor(static_cast<uint8_t>(i), v, v, v);
  }
  // The draws run from the last visible byte down; the order fixes which pixel gets which number.
  for (int n = static_cast<int>(kVisibleBytes) - 1; n >= 0; --n) VideoMemory[n] = static_cast<uint8_t>(Random(25));
  // The count is a byte compared after the increment, so 0 only comes round again after 256.
  uint8_t count = 0;
  do {
    // Reading entry i before writing i - 1 moves every entry down one; entry 255 keeps its own.
    for (int i = 1; i <= 255; ++i) {
      GetColor(static_cast<uint8_t>(i));
      SetColor(static_cast<uint8_t>(i - 1), ReadBack[0], ReadBack[1], ReadBack[2]);
    }
    Delay(kNoiseRoundMs);
    ++count;
  } while (count != rounds);
}

void SineDots(int32_t multiplier, uint8_t colour) {
  for (int k = 0; k <= 255; ++k) {
    // |sin k| stays at least 0.0013 away from 1/2 for these k, so any double sine rounds alike.
    const int32_t r = static_cast<int32_t>(std::lround(std::sin(static_cast<double>(k))));
    // Signed 32-bit arithmetic that wraps like the machine's; only the low 16 bits address the
    // segment, so a sine of -1 lands in the memory above the visible picture.
    const uint32_t position = static_cast<uint32_t>(r) * static_cast<uint32_t>(multiplier) + static_cast<uint32_t>(k);
    VideoMemory[position & 0xFFFF] = colour;
  }
}

void StretchBars() {
  uint16_t first[kScreenWidth];
  uint16_t second[kScreenWidth];
  for (int x = 0; x < kScreenWidth; ++x) first[x] = VideoMemory[x];
  for (int x = 0; x < kScreenWidth; ++x) second[x] = VideoMemory[kScreenWidth + x];
  for (int y = 0; y < kBarRows; ++y) {
    uint8_t* row = VideoMemory + y * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x) row[x] = static_cast<uint8_t>(first[x]);
    for (int x = 0; x < kScreenWidth; ++x) row[kScreenWidth + x] = static_cast<uint8_t>(second[x]);
    Delay(kBarRowMs);
  }
}

void Blinds() {
  for (uint8_t s = 1; s <= kBlindSteps; ++s) {
    Delay(kBlindStepMs);
    for (uint8_t m = 1; m <= kBlindsPerStep; ++m) {
      // Row 10 * 20 = 200 lies just past the picture, in memory that is not shown; it is
      // written all the same.
      uint8_t* row = VideoMemory + (m * s) * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) row[x] = 0;
    }
  }
}
