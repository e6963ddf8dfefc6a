// Console fonts (PSF 1 and 2) for the text screen, completed for code page 437.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text_screen.h"

namespace tool {

// The text screen's cells are 8x16 dots, as the VGA's mode 03h font draws them.
using platform::kCellHeight;
using platform::kCellWidth;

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

// The font's glyph for each character of code page 437, in character order.
platform::ConsoleGlyphs CodePage437Glyphs(const ConsoleFont& font);

}  // namespace tool
