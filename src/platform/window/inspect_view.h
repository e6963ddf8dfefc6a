// The `I` overlay's pictures and its line: the DAC's swatches over the picture, display memory, what the mouse points
// at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

// The first row of display memory that the memory view shows: rows 5 to 204 of 320 bytes
// reach past the visible 200 rows to the end of the 64 KB (the last row is 256 bytes).
inline constexpr int kMemoryFirstRow = 5;

// A byte of display memory as the frame and what lay past it had it (0 past its end).
uint8_t MemoryByte(const vga::Snapshot& frame, const Offscreen& offscreen, size_t address);

// The swatch at a point of the picture, or -1.
int SwatchAt(int x, int y);

// The overlay's line (CR LF ended) for a frame of mode 13h: the swatch, the memory byte or the
// pixel at (x, y) of the picture shown, or a hint when the mouse is not over it (pointing
// false). Empty for the text screen.
std::string InspectLine(Inspect mode, const vga::Snapshot& frame, const Offscreen& offscreen, bool pointing, int x,
                        int y);

// Draws the frame as the overlay shows it into out: with kDac, the DAC's 256 entries as
// swatches in the bottom right corner (each its own index, so in its own colour), and the swatch
// lit (-1: none) with every pixel of its index, the rest dimmed to a quarter.
//   With kMemory, display memory instead, all of it but its first five rows (which the picture
// shows), 320 bytes a row, so that its last rows are the 1,536 bytes past the visible screen;
// there the swatches, which would hide some of them, are left out.
void DrawInspect(Inspect mode, const vga::Snapshot& frame, const Offscreen& offscreen, int lit, vga::Snapshot& out);

}  // namespace platform::windowing
