// The 80x25 text screen drawn as the VGA draws it: 8x16 cells, sixteen colours, blink and cursor.
#pragma once

#include <array>
#include <cstdint>

#include "platform/vga.h"

namespace platform {

// Mode 03h's cells are 8x16 dots, 640x400 in all, shown at 4:3 like the graphics.
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr int kTextWidth = vga::kTextColumns * kCellWidth;
inline constexpr int kTextHeight = vga::kTextRows * kCellHeight;

// The sixteen text colours as the BIOS programs them for mode 03h, as 6-bit DAC levels.
extern const uint8_t kTextColours[16][3];

// A console font in code page 437 order: sixteen rows a character, bit 7 the left dot.
using ConsoleGlyphs = std::array<std::array<uint8_t, kCellHeight>, 256>;

// Called by the back ends and the tools that show the text screen: the cells of screen into
// out, kTextWidth x kTextHeight colour indices 0 to 15. vgaFrame, the count of 70 Hz refreshes
// since the run began, sets the phase of the blinking cursor and characters.
void DrawTextScreen(const vga::Snapshot& screen, const ConsoleGlyphs& glyphs, int64_t vgaFrame, uint8_t* out);

// The refresh that is on the screen at a point of the timeline.
int64_t VgaFrameAt(int64_t ticks);

}  // namespace platform
