// The text screen's dots: each cell's glyph in its colours, blinking characters and the cursor.
#include "platform/text_screen.h"

#include "platform/host.h"

namespace platform {
namespace {

// The VGA blinks the cursor every 8 refreshes and blinking characters every 16.
constexpr int64_t kCursorBlinkFrames = 8;
constexpr int64_t kCharBlinkFrames = 16;
// Mode 03h's cursor is the underline on dot rows 13 and 14 of the 16.
constexpr int kCursorFirstRow = 13;
constexpr int kCursorLastRow = 14;

}  // namespace

const uint8_t kTextColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

int64_t VgaFrameAt(int64_t ticks) { return ticks / kTicksPerVgaFrame; }

void DrawTextScreen(const vga::Snapshot& screen, const ConsoleGlyphs& glyphs, int64_t vgaFrame, uint8_t* out) {
  const bool charsOn = (vgaFrame / kCharBlinkFrames) % 2 == 0;
  const bool cursorOn = (vgaFrame / kCursorBlinkFrames) % 2 == 0;
  for (int row = 0; row < vga::kTextRows; ++row) {
    for (int col = 0; col < vga::kTextColumns; ++col) {
      const vga::TextCell cell = screen.cells[static_cast<std::size_t>(row * vga::kTextColumns + col)];
      const uint8_t fg = cell.attr & 0x0F;
      // Attribute bit 7 is blink, as the BIOS leaves the VGA, so the background has three bits.
      const uint8_t bg = (cell.attr >> 4) & 0x07;
      const bool blinkOff = (cell.attr & 0x80) && !charsOn;
      const std::array<uint8_t, kCellHeight>& glyph = glyphs[cell.ch];
      const bool cursorHere = cursorOn && row == screen.cursorRow && col == screen.cursorCol;
      for (int y = 0; y < kCellHeight; ++y) {
        uint8_t bits = blinkOff ? 0 : glyph[static_cast<std::size_t>(y)];
        if (cursorHere && y >= kCursorFirstRow && y <= kCursorLastRow) bits = 0xFF;
        uint8_t* dots = out + static_cast<std::ptrdiff_t>((row * kCellHeight + y) * kTextWidth + col * kCellWidth);
        for (int x = 0; x < kCellWidth; ++x) dots[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

}  // namespace platform
