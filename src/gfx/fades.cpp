// Whole-palette fades to and from LoadedPalette, and grey ramps of one entry.
#include "gfx/fades.h"

#include <cstdint>

#include "gfx/palette.h"
#include "platform/runtime.h"

namespace {

inline constexpr int kEntries = 256;
inline constexpr int kComponents = 3 * kEntries;

// The write pass of a fade cycle: an entry goes to the DAC once for every component that
// has not yet arrived, so one entry may be sent up to three times in a row, unchanged.
// The DAC takes the index before every triple, as SetColor sends it.
template <typename NotArrived>
void WritePass(const uint8_t (&working)[kComponents], NotArrived notArrived) {
  for (int e = 0; e < kEntries; ++e) {
    const uint8_t* rgb = working + 3 * e;
    for (int c = 0; c < 3; ++c) {
      if (notArrived(3 * e + c)) SetColor(static_cast<uint8_t>(e), rgb[0], rgb[1], rgb[2]);
    }
  }
}

}  // namespace

// The step comes before the wait and the write after it, so the component that reaches its
// target in a cycle is never written with that value: every entry stops one level short.
void FadeIn(uint16_t stepMs) {
  uint8_t working[kComponents] = {};
  auto notArrived = [&](int i) { return working[i] != LoadedPalette[i]; };
  for (;;) {
    for (int i = 0; i < kComponents; ++i) {
      if (working[i] < LoadedPalette[i]) ++working[i];
    }
    Delay(stepMs);
    WritePass(working, notArrived);
    bool arrived = true;
    for (int i = 0; i < kComponents; ++i) arrived = arrived && !notArrived(i);
    if (arrived) return;
  }
}

// Counts down from LoadedPalette whatever the DAC shows, and never sends a black triple.
void FadeOut(uint16_t stepMs) {
  uint8_t working[kComponents];
  for (int i = 0; i < kComponents; ++i) working[i] = LoadedPalette[i];
  auto notArrived = [&](int i) { return working[i] != 0; };
  for (;;) {
    for (int i = 0; i < kComponents; ++i) {
      if (working[i] > 0) --working[i];
    }
    Delay(stepMs);
    WritePass(working, notArrived);
    bool arrived = true;
    for (int i = 0; i < kComponents; ++i) arrived = arrived && !notArrived(i);
    if (arrived) return;
  }
}

// Unlike the fades the ramp writes its last level; the first goes out with no wait before it.
void GreyRamp(uint8_t index, uint8_t from, uint8_t to, uint16_t stepMs) {
  const int direction = from <= to ? 1 : -1;
  for (int v = from;; v += direction) {
    SetColor(index, static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
    Delay(stepMs);
    if (v == to) return;
  }
}
