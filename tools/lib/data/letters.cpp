// The default data set's bold bitmap alphabet, 9 cells tall, and the lettering it stamps into masks.
#include "lib/data/letters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tool::raster {
namespace {

// Turns short words into set pixels of a mask, from a fixed table of letters drawn as strings of
// '#' and spaces. TextWidth and StampText look each character up in the same way and take its
// width from the letter's first row, so an unslanted text covers just the width measured for it
// and can be centred before it is stamped. Nothing is kept between calls.
struct Glyph {
  char ch;
  const char* rows[9];
};

// All nine rows of a letter must be as long as its first, because StampText indexes every row up
// to that length. Widths may differ from letter to letter, from 2 cells for '!' to 7.
constexpr Glyph kGlyphs[] = {
    {'A', {"  ###  ", " ##### ", "### ###", "##   ##", "##   ##", "#######", "#######", "##   ##", "##   ##"}},
    {'B', {"###### ", "#######", "##   ##", "##  ## ", "###### ", "##   ##", "##   ##", "#######", "###### "}},
    {'E', {"#######", "#######", "##     ", "##     ", "###### ", "###### ", "##     ", "#######", "#######"}},
    {'G', {" ######", "#######", "##     ", "##     ", "## ####", "## ####", "##   ##", "#######", " ######"}},
    {'I', {"####", "####", " ## ", " ## ", " ## ", " ## ", " ## ", "####", "####"}},
    {'L', {"##     ", "##     ", "##     ", "##     ", "##     ", "##     ", "##     ", "#######", "#######"}},
    {'N', {"##   ##", "###  ##", "###  ##", "#### ##", "## ####", "##  ###", "##  ###", "##   ##", "##   ##"}},
    {'O', {" ##### ", "#######", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "#######", " ##### "}},
    {'R', {"###### ", "#######", "##   ##", "##   ##", "#######", "###### ", "##  ## ", "##   ##", "##   ##"}},
    {'S', {" ######", "#######", "##     ", "###### ", " ######", "     ##", "     ##", "#######", "###### "}},
    {'T', {"######", "######", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  "}},
    {'U', {"##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "#######", " ##### "}},
    {'Z', {"#######", "#######", "    ###", "   ### ", " ##### ", " ###   ", "###    ", "#######", "#######"}},
    {'1', {"  ###  ", " ####  ", "## ##  ", "   ##  ", "   ##  ", "   ##  ", "   ##  ", "#######", "#######"}},
    {'4', {"   ### ", "  #### ", " ## ## ", "##  ## ", "#######", "#######", "    ## ", "    ## ", "    ## "}},
    {'9', {" ##### ", "#######", "##   ##", "##   ##", "#######", " ######", "     ##", "#######", " ##### "}},
    {'!', {"##", "##", "##", "##", "##", "##", "  ", "##", "##"}},
};

const Glyph& FindGlyph(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.ch == c) return g;
  }
  std::fprintf(stderr, "the data set's alphabet has no letter '%c'\n", c);
  std::abort();
}

int GlyphColumns(char c) { return static_cast<int>(std::strlen(FindGlyph(c).rows[0])); }

}  // namespace

// Each letter brings a gap and the last one is taken off again. "GREETINGS!" has 61 cells of
// letters; with a gap of 1 that is 61 + 10 - 1 = 70 cells, or 140 pixels at cellW 2. An empty text
// gives minus one gap.
int TextWidth(std::string_view text, int cellW, int gap) {
  int cells = 0;
  for (char c : text) cells += GlyphColumns(c) + gap;
  return (cells - gap) * cellW;
}

void StampText(Mask& m, std::string_view text, int x0, int y0, int cellW, int cellH, int gap, int slant) {
  int cx = x0;
  const int height = kGlyphRows * cellH;
  for (char c : text) {
    const Glyph& g = FindGlyph(c);
    const int cols = GlyphColumns(c);
    for (int row = 0; row < kGlyphRows; ++row) {
      for (int col = 0; col < cols; ++col) {
        if (g.rows[row][col] != '#') continue;
        for (int py = 0; py < cellH; ++py) {
          const int y = y0 + row * cellH + py;
          // The division drops the remainder, so the lean grows in steps: with cellH 3 and slant 1
          // the top pixel row moves 26 / 4 = 6 pixels, and the lowest four rows stay put.
          const int lean = (height - 1 - (y - y0)) * slant / 4;
          for (int px = 0; px < cellW; ++px) m.Set(cx + col * cellW + px + lean, y);
        }
      }
    }
    // The pen moves by unslanted cells, the same sum as in TextWidth.
    cx += (cols + gap) * cellW;
  }
}

}  // namespace tool::raster
