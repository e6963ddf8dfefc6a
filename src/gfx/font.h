// The built-in 12x16 font with its one-pixel shadow, drawn into display memory.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr uint8_t kFaceColour = 240;
inline constexpr uint8_t kShadowColour = 241;
inline constexpr int kGlyphCount = 52;
inline constexpr int kGlyphBytes = 192;

// The glyph order: position i (0-based here) names glyph i + 1. Y comes before X.
extern const char Charset[kGlyphCount + 1];
// 52 glyphs of 16 rows by 12 columns, one byte a pixel, non-zero where lit.
extern const uint8_t GlyphTable[kGlyphCount * kGlyphBytes];

void DrawGlyph(uint8_t ch, uint16_t x, uint16_t y);
void TypeText(std::string_view text, uint16_t x, uint16_t y);
void PutText(std::string_view text, uint16_t x, uint16_t y);
