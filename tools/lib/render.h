// The screen as host images: graphics through the DAC, the text screen in a console font, and scaling.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/png_io.h"
#include "platform/vga.h"

namespace tool {

// Mode 13h pixels are 5:6 (width:height) on a 4:3 screen, so 1600x1200 is an exact 5x6 scale.
inline constexpr int kPixelAspectX = 5;
inline constexpr int kPixelAspectY = 6;
inline constexpr int kDefaultWidth = 1600;
inline constexpr int kDefaultHeight = 1200;

// The text screen is 80x25 cells of 8x16 dots, 640x400 in all, also shown at 4:3.
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr int kTextWidth = vga::kTextColumns * kCellWidth;
inline constexpr int kTextHeight = vga::kTextRows * kCellHeight;

// An 8-pixel-wide bitmap console font (PSF 1 or 2, gzip-compressed or not).
struct ConsoleFont {
  int height = 0;
  std::vector<uint8_t> glyphs;  // height bytes a glyph, top row first, bit 7 the left dot
  std::unordered_map<char32_t, int> unicode;
  int fallback = 0;  // the glyph for a character the font lacks

  // The rows of the glyph for ch, height bytes.
  const uint8_t* Glyph(char32_t ch) const;
};

std::optional<ConsoleFont> LoadConsoleFont(const std::string& path, std::string& error);

// Gives font a glyph for every character of code page 437: those it lacks come from extra
// (if given), the two pointers U+25BA and U+25C4 from their look-alikes U+25B6 and U+25C0,
// and the block elements are drawn.
void CompleteForCodePage437(ConsoleFont& font, const ConsoleFont* extra);

// The text screen's font: $INTRO_CONSOLE_FONT, or the first 8x16 VGA font of Debian's
// console-setup-linux that is installed, completed for code page 437 (its Uni2 font lacks the
// symbols of 01h to 1Fh, which its FullGreek font has). Loaded once; nullptr (and error) when
// there is none.
const ConsoleFont* TextScreenFont(std::string& error);

// The sixteen text colours as the BIOS programs them for mode 03h, as 6-bit DAC levels.
extern const uint8_t kTextColours[16][3];

// The 320x200 picture, indexed, with the DAC as its palette.
Image RenderGraphics(const vga::Snapshot& screen);

// The 640x400 text screen, indexed with the sixteen text colours. vgaFrame, the count of
// 70 Hz refreshes since the run began, sets the phase of the blinking cursor and characters.
Image RenderText(const vga::Snapshot& screen, const ConsoleFont& font, int64_t vgaFrame);

// The refresh that is on the screen at a point of the timeline.
int64_t VgaFrameAt(int64_t ticks);

// Nearest-neighbour by whole factors; the result keeps the source's palette.
Image ScaleIndexed(const Image& source, int factorX, int factorY);

// Resizes by area: each output pixel is the average of the source area it covers, weighted
// by exact overlap. Along an axis with a whole factor that is plain pixel replication, and
// otherwise an edge blends over at most one pixel, so pixel art stays sharp at any size.
class Scaler {
 public:
  Scaler(int sourceWidth, int sourceHeight, int width, int height);
  // source indexed or RGB of the source size; out takes width * height * 3 bytes of RGB.
  void ToRgb(const Image& source, uint8_t* out) const;
  bool wholeFactors() const { return factorX_ > 0 && factorY_ > 0; }

 private:
  struct Tap {
    int index;
    uint32_t weight;  // overlap in units where the whole output pixel is the source length
  };
  static std::vector<std::vector<Tap>> Taps(int sourceLength, int length);

  int sourceWidth_;
  int sourceHeight_;
  int width_;
  int height_;
  int factorX_ = 0;  // the whole factor along each axis, 0 when there is none
  int factorY_ = 0;
  std::vector<std::vector<Tap>> columns_;
  std::vector<std::vector<Tap>> rows_;
};

// An indexed image as RGB.
Image ToRgbImage(const Image& indexed);

}  // namespace tool
