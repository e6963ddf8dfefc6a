// A bold bitmap alphabet for the default data set's lettering: the logo, the year, the bubble's word, the name plate.
#pragma once

#include <string_view>

#include "lib/data/masks.h"

namespace tool::raster {

// Every letter is this many cells tall.
inline constexpr int kGlyphRows = 9;

// Width in pixels of text drawn with cells cellW wide and gap cells between letters.
int TextWidth(std::string_view text, int cellW, int gap);

// Sets the cells of text into m, top-left at (x0, y0); each row of cells moves slant/4 pixels
// right per pixel row it stands above the baseline, for an italic lean. The alphabet has the
// letters of the pictures' words alone; another ends the program.
void StampText(Mask& m, std::string_view text, int x0, int y0, int cellW, int cellH, int gap, int slant = 0);

}  // namespace tool::raster
