// The `I` overlay's pictures and its line: the DAC's swatches over the picture, display memory, what the mouse points
// at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/screen_picture.h"
#include "platform/vga.h"

namespace platform::windowing {

// The display memory past the visible screen, which some effects write, kept with each frame.
using Offscreen = std::array<uint8_t, kVideoMemorySize - kVisibleBytes>;

// What the `I` key shows, in the order its presses go through.
enum class Inspect {
  kOff,
  kDac,     // the swatches over the picture
  kMemory,  // display memory through the DAC in place of the picture
};
Inspect NextInspect(Inspect now);

// The swatches: 16 by 16 of kSwatch pixels in the bottom right corner of mode 13h.
inline constexpr int kSwatch = 6;
inline constexpr int kSwatchX = kScreenWidth - 16 * kSwatch;
inline constexpr int kSwatchY = kScreenHeight - 16 * kSwatch;
static_assert(kSwatchX > 0 && kSwatchY > 0, "room for the frame round the swatches");

// The memory view's rows: display memory 320 bytes a row, as mode 13h lays out its visible part,
// so that rows 200 to 204 are the 1,536 bytes past the visible screen (the last row 256 bytes).
inline constexpr int kMemoryRows = (kVideoMemorySize + kScreenWidth - 1) / kScreenWidth;

// A byte of display memory as the frame and what lay past it had it (0 past its end).
uint8_t MemoryByte(const vga::Snapshot& frame, const Offscreen& offscreen, size_t address);

// The swatch at a point of the picture, or -1.
int SwatchAt(int x, int y);

// The overlay's line (CR LF ended) for a frame of mode 13h: the swatch or the pixel at (x, y)
// of the picture shown (kDac), or the byte of the memory view there (kMemory); a hint when the
// mouse is not over it (pointing false). Empty for the text screen.
std::string InspectLine(Inspect mode, const vga::Snapshot& frame, const Offscreen& offscreen, bool pointing, int x,
                        int y);

// The frame with the DAC's 256 entries as swatches in the bottom right corner (each its own
// index, so in its own colour), into out; the swatch lit (-1: none) keeps its colour and every
// pixel of its index with it, the rest dimmed to a quarter.
void DrawSwatches(const vga::Snapshot& frame, int lit, vga::Snapshot& out);

// Display memory as the memory view shows it in place of the picture: all 65,536 bytes through
// the frame's DAC, 320 a row over kMemoryRows rows (the last row's 64 places past the end are
// index 0). There the swatches, which would hide some bytes, are left out.
void MemoryPicture(const vga::Snapshot& frame, const Offscreen& offscreen, ScreenPicture& out);

}  // namespace platform::windowing
