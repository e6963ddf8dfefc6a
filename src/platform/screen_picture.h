// The screen as hosts draw it: colour indices at the screen's own size, and the 8-bit colour of each.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/text_screen.h"
#include "platform/vga.h"

namespace platform {

// One host colour, eight bits a channel.
struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

// What a snapshot shows, before any scaling: mode 13h's 320x200 pixels through the DAC, or the
// text screen's 640x400 dots in its sixteen colours. Every back end and tool that shows the
// screen starts from this, and packs the colours as its pixels want them.
struct ScreenPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;    // width * height, row by row
  int colourCount = 0;             // 256 for mode 13h (the DAC's), 16 for the text screen
  std::array<Rgb, 256> colours{};  // each index's colour; black past colourCount
};

// Called by the back ends and the tools for each snapshot they show in mode 13h: the visible
// display memory, and the DAC's levels through vga::LevelTo8Bit.
void GraphicsPicture(const vga::Snapshot& screen, ScreenPicture& out);

// Called for each snapshot of the text screen they show: the cells drawn in glyphs at the
// refresh vgaFrame (which sets the blink, as DrawTextScreen's), in the text colours.
void TextPicture(const vga::Snapshot& screen, const ConsoleGlyphs& glyphs, int64_t vgaFrame, ScreenPicture& out);

// Text colour index (0 to 15) in 8 bits, for what is drawn in the text colours outside a
// picture of the screen.
Rgb TextColour(int index);

}  // namespace platform
