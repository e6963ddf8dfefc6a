// The screen as hosts draw it: display memory through the DAC, or the text screen's dots in its colours.
#include "platform/screen_picture.h"

#include <algorithm>

namespace platform {

void GraphicsPicture(const vga::Snapshot& screen, ScreenPicture& out) {
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  // The length comes from the snapshot, not from width and height, so the two must agree.
  out.indices.assign(screen.pixels.begin(), screen.pixels.end());
  out.colourCount = 256;
  for (std::size_t i = 0; i < out.colours.size(); ++i) {
    // Three levels per entry, red first: index 5 reads bytes 15 to 17.
    const uint8_t* level = &screen.dac[3 * i];
    out.colours[i] = Rgb{vga::LevelTo8Bit(level[0]), vga::LevelTo8Bit(level[1]), vga::LevelTo8Bit(level[2])};
  }
}

void TextPicture(const vga::Snapshot& screen, const ConsoleGlyphs& glyphs, int64_t vgaFrame, ScreenPicture& out) {
  out.width = kTextWidth;
  out.height = kTextHeight;
  // Sized before the drawing, which gets only a bare pointer and cannot grow the vector.
  out.indices.resize(static_cast<std::size_t>(kTextWidth) * kTextHeight);
  DrawTextScreen(screen, glyphs, vgaFrame, out.indices.data());
  out.colourCount = 16;
  // A picture reused after mode 13h still holds 256 colours; this clears those past the sixteen
  // set below.
  std::fill(out.colours.begin(), out.colours.end(), Rgb{0, 0, 0});
  for (int i = 0; i < 16; ++i) out.colours[static_cast<std::size_t>(i)] = TextColour(i);
}

Rgb TextColour(int index) {
  // The mask keeps the lookup within sixteen rows: 16 gives colour 0, -1 gives 15.
  const uint8_t* level = kTextColours[index & 15];
  return Rgb{vga::LevelTo8Bit(level[0]), vga::LevelTo8Bit(level[1]), vga::LevelTo8Bit(level[2])};
}

}  // namespace platform
