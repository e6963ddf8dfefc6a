// Text on the graphics screen: glyph lookup, the shadowed pixel loop and the typewriter.
#include "gfx/font.h"

#include <cstddef>
#include <cstdint>

#include "platform/runtime.h"
#include "platform/vga.h"

// Y before X, then code page 437 for the capital A with a ring, A and O with two dots.
const char Charset[kGlyphCount + 1] =
    "ABCDEFGHIJKLMNOPQRSTUVWYXZ"
    "\x8F\x8E\x99"
    ":-+!?()=/"
    "1234567890"
    ".,*&";

static_assert(sizeof Charset == kGlyphCount + 1);

namespace {

inline constexpr int kGlyphRows = 16;
inline constexpr int kGlyphColumns = 12;
inline constexpr uint16_t kCellPitch = 12;
inline constexpr uint16_t kTypeDelayMs = 40;

// Display memory is one 64 KB segment addressed with 16-bit offsets, so every position,
// however far off the screen, lands somewhere inside it.
uint16_t Offset(unsigned x, unsigned y) { return static_cast<uint16_t>(y * kScreenWidth + x); }

}  // namespace

void DrawGlyph(uint8_t ch, uint16_t x, uint16_t y) {
  const uint8_t u = UpCase(ch);
  int i = 0;
  while (i < kGlyphCount && static_cast<uint8_t>(Charset[i]) != u) ++i;
  if (i == kGlyphCount) return;
  const uint8_t* pixel = GlyphTable + i * kGlyphBytes;
  for (unsigned r = 1; r <= kGlyphRows; ++r) {
    for (unsigned c = 1; c <= kGlyphColumns; ++c, ++pixel) {
      if (*pixel == 0) continue;
      // Shadow first: the face of the pixel below and to the right, drawn later, covers it,
      // so the shadow shows only along the lower and right edges of the strokes.
      VideoMemory[Offset(x + c + 1, y + r + 1)] = kShadowColour;
      VideoMemory[Offset(x + c, y + r)] = kFaceColour;
    }
  }
}

void TypeText(std::string_view text, uint16_t x, uint16_t y) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    DrawGlyph(static_cast<uint8_t>(text[k]), static_cast<uint16_t>(x + kCellPitch * k), y);
    // Every character, a space or one without a glyph too, costs its pause.
    Delay(kTypeDelayMs);
  }
}

void PutText(std::string_view text, uint16_t x, uint16_t y) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    DrawGlyph(static_cast<uint8_t>(text[k]), static_cast<uint16_t>(x + kCellPitch * k), y);
  }
}
