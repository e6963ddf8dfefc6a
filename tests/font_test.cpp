// The built-in font: the glyph table's shapes, glyph lookup, the shadowed drawing and the typewriter.
#include "gfx/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/png/png_io.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

// Glyph g (1 to 52), row r (1 to 16), column c (1 to 12).
bool Lit(int g, int r, int c) { return GlyphTable[(g - 1) * kGlyphBytes + (r - 1) * 12 + (c - 1)] != 0; }

// The starting values lie outside the cell on the far side, so the first lit pixel replaces all
// four. A blank glyph keeps them, which gives a height of 0 - 17 + 1 = -16.
struct Extent {
  int top = 17, bottom = 0, left = 13, right = 0;
};

// Rows above fromRow are ignored, which lets a caller measure a letter's body without the mark
// over it.
Extent ExtentOf(int g, int fromRow = 1) {
  Extent e;
  for (int r = fromRow; r <= 16; ++r) {
    for (int c = 1; c <= 12; ++c) {
      if (!Lit(g, r, c)) continue;
      e.top = std::min(e.top, r);
      e.bottom = std::max(e.bottom, r);
      e.left = std::min(e.left, c);
      e.right = std::max(e.right, c);
    }
  }
  return e;
}

// The view has a fixed length, so the terminator is not searched. A character that is absent gives
// 0, which is no glyph number and must not be passed to Lit.
int GlyphOf(char ch) { return static_cast<int>(std::string_view(Charset, kGlyphCount).find(ch)) + 1; }

using Memory = std::array<uint8_t, kVideoMemorySize>;

// Copies the whole display memory, not just the visible part, so a stray write below the picture
// also shows in a comparison.
Memory Snapshot() {
  Memory m;
  std::memcpy(m.data(), VideoMemory, m.size());
  return m;
}

// A background no glyph colour could be mistaken for.
void FillScreen(uint8_t colour) { std::memset(VideoMemory, colour, kVideoMemorySize); }

// What glyph g drawn at (x, y) must leave on top of before: faces wherever a pixel is lit,
// shadows one pixel down and right of each, but never over a face of the same glyph.
Memory Expected(Memory before, int g, unsigned x, unsigned y) {
  // Wraps the sum as a 16-bit offset would. For x 65535, column 3, y 0 and row 1 it is 320 + 65538
  // = 65858, which becomes 322.
  auto at = [](unsigned px, unsigned py) { return (py * 320 + px) % 65536; };
  // All shadows go down before any face, so a pixel wanted by both ends up as face whatever order
  // the cells are visited in.
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 12; ++c) {
      if (Lit(g, r, c)) before[at(x + c + 1, y + r + 1)] = kShadowColour;
    }
  }
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 12; ++c) {
      if (Lit(g, r, c)) before[at(x + c, y + r)] = kFaceColour;
    }
  }
  return before;
}

// Glyph 1 as drawn in the font's design: every lit byte 0Fh.
constexpr const char* kLetterA[16] = {
    "..#########.", "..##########", "........####", ".........###", "...#########", "..##########",
    "..####...###", "..###....###", "..###.#..###", "..###.#..###", "..###.#..###", "..###.#..###",
    "..###....###", "..####...###", "..##########", "...#########",
};

TEST(GlyphTable, GlyphOneIsTheLetterAByteForByte) {
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 12; ++c) {
      // Compares the exact byte, where Lit only asks whether it is nonzero.
      EXPECT_EQ(GlyphTable[r * 12 + c], kLetterA[r][c] == '#' ? 0x0F : 0x00) << "row " << r + 1 << " column " << c + 1;
    }
  }
}

TEST(Charset, IsTheGlyphOrderWithYBeforeX) {
  // Building the string from the bare pointer reads up to the terminator, so this also checks that
  // nothing follows the last sign.
  EXPECT_EQ(std::string(Charset), "ABCDEFGHIJKLMNOPQRSTUVWYXZ\x8F\x8E\x99:-+!?()=/1234567890.,*&");
  EXPECT_EQ(Charset[23], 'Y');
  EXPECT_EQ(Charset[24], 'X');
  std::string sorted(Charset, kGlyphCount);
  // Sorting brings equal characters together for adjacent_find. With a duplicate, a search from
  // the front would stop at the first one and the later glyph could never be found.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a character appears twice";
}

// The empty columns keep letters apart on a 12-pixel pitch. A face in column 12 casts its shadow
// on column 13, which is column 1 of the next cell; column 2 then stays free before the next face.
TEST(GlyphTable, EveryGlyphKeepsColumnsOneAndTwoEmpty) {
  for (int g = 1; g <= kGlyphCount; ++g) {
    const Extent e = ExtentOf(g);
    EXPECT_GE(e.left, 3) << "glyph " << g << " '" << Charset[g - 1] << "'";
  }
}

TEST(GlyphTable, LettersAndDigitsFillTheCell) {
  // The literal is split before the digits because a hex escape takes in every hex digit that
  // follows it, so \x99 joined to 1234567890 would be read as one oversized number.
  const std::string_view fullSize =
      "ABCDEFGHIJKLMNOPQRSTUVWYXZ\x8F\x8E\x99"
      "1234567890";
  for (char ch : fullSize) {
    const int g = GlyphOf(ch);
    const Extent e = ExtentOf(g);
    SCOPED_TRACE(std::string("glyph ") + std::to_string(g) + " '" + ch + "'");
    EXPECT_EQ(e.top, 1);
    EXPECT_EQ(e.bottom, 16);
    // These two are narrower than the cell and leave room on both sides; the others must reach
    // columns 3 and 12 exactly.
    if (ch == 'I' || ch == '1') {
      EXPECT_GT(e.left, 3);
      EXPECT_LT(e.right, 12);
    } else {
      EXPECT_EQ(e.left, 3);
      EXPECT_EQ(e.right, 12);
    }
  }
}

TEST(GlyphTable, MarkedLettersCarryTheirMarkAboveAThirteenRowBody) {
  for (char ch : {'\x8F', '\x8E', '\x99'}) {
    const int g = GlyphOf(ch);
    SCOPED_TRACE("glyph " + std::to_string(g));
    bool row1 = false, row2 = false, row3 = false;
    for (int c = 1; c <= 12; ++c) {
      row1 = row1 || Lit(g, 1, c);
      row2 = row2 || Lit(g, 2, c);
      row3 = row3 || Lit(g, 3, c);
    }
    EXPECT_TRUE(row1 && row2) << "the ring or dots fill rows 1 and 2";
    EXPECT_FALSE(row3) << "row 3 separates the mark from the body";
    // Measuring from row 4 skips the mark; rows 4 to 16 make the thirteen rows of the body.
    const Extent body = ExtentOf(g, 4);
    EXPECT_EQ(body.top, 4);
    EXPECT_EQ(body.bottom, 16);
  }
  // The two dots are two shapes side by side; the ring is one.
  const auto runs = [](int g) {
    int n = 0;
    // Counts the pixels where a lit run begins, so a row like ##..## gives 2. The test for column
    // 1 comes first because column 0 would read a byte before the glyph.
    for (int c = 1; c <= 12; ++c) n += Lit(g, 1, c) && (c == 1 || !Lit(g, 1, c - 1));
    return n;
  };
  EXPECT_EQ(runs(GlyphOf('\x8F')), 1);
  EXPECT_EQ(runs(GlyphOf('\x8E')), 2);
  EXPECT_EQ(runs(GlyphOf('\x99')), 2);
}

TEST(GlyphTable, SmallSignsAreShorterThanTheCell) {
  for (char ch : std::string_view("-+=*!.,")) {
    const Extent e = ExtentOf(GlyphOf(ch));
    // A blank glyph would pass the upper limit below, but its height of -16 fails here.
    EXPECT_GT(e.bottom - e.top + 1, 0) << ch;
    EXPECT_LT(e.bottom - e.top + 1, 16) << ch;
  }
  const Extent period = ExtentOf(GlyphOf('.'));
  EXPECT_EQ(period.top, 13);
  EXPECT_EQ(period.bottom, 16);
  EXPECT_EQ(period.left, 8);
  EXPECT_EQ(period.right, 11);
}

TEST(GlyphTable, NoTwoGlyphsAreAlike) {
  for (int a = 1; a <= kGlyphCount; ++a) {
    // Starting at a + 1 compares each pair once and never a glyph with itself.
    for (int b = a + 1; b <= kGlyphCount; ++b) {
      EXPECT_NE(std::memcmp(GlyphTable + (a - 1) * kGlyphBytes, GlyphTable + (b - 1) * kGlyphBytes, kGlyphBytes), 0)
          << "glyphs " << a << " and " << b;
    }
  }
}

TEST(DrawGlyph, DrawsEachCharacterOfCharsetAsItsGlyphWithTheShadowUnderTheFaces) {
  test::Runtime rt;
  for (int g = 1; g <= kGlyphCount; ++g) {
    // A nonzero background also shows whether unlit pixels are left alone rather than painted with
    // 0.
    FillScreen(7);
    const Memory before = Snapshot();
    DrawGlyph(static_cast<uint8_t>(Charset[g - 1]), 100, 50);
    EXPECT_TRUE(Snapshot() == Expected(before, g, 100, 50)) << "glyph " << g << " '" << Charset[g - 1] << "'";
  }
}

// Counting through the alphabet would make Y glyph 25 and X glyph 24; the table has them the other
// way round.
TEST(DrawGlyph, FindsTheGlyphByItsPlaceInCharsetNotByTheAlphabet) {
  test::Runtime rt;
  FillScreen(0);
  const Memory blank = Snapshot();
  DrawGlyph('Y', 0, 0);
  EXPECT_TRUE(Snapshot() == Expected(blank, 24, 0, 0));
  FillScreen(0);
  DrawGlyph('X', 0, 0);
  EXPECT_TRUE(Snapshot() == Expected(blank, 25, 0, 0));
}

TEST(DrawGlyph, LowerCaseLettersDrawAsCapitals) {
  test::Runtime rt;
  for (char lower = 'a'; lower <= 'z'; ++lower) {
    FillScreen(0);
    DrawGlyph(static_cast<uint8_t>(lower), 40, 40);
    const Memory drawn = Snapshot();
    FillScreen(0);
    DrawGlyph(static_cast<uint8_t>(lower - 'a' + 'A'), 40, 40);
    EXPECT_TRUE(drawn == Snapshot()) << lower;
  }
}

TEST(DrawGlyph, CharactersOutsideCharsetDrawNothing) {
  test::Runtime rt;
  // 0 would match the terminator of Charset if a search ran one place too far, and 'a' - 1 and 'z'
  // + 1 are the codes on either side of the lower-case letters.
  std::vector<uint8_t> absent = {0, ' ', 134, 132, 148, 'a' - 1, 'z' + 1, 255, '#', '"'};
  for (uint8_t ch : absent) {
    FillScreen(9);
    const Memory before = Snapshot();
    DrawGlyph(ch, 10, 10);
    EXPECT_TRUE(Snapshot() == before) << "character " << int{ch};
  }
}

TEST(DrawGlyph, WorkedExampleOffsets) {
  test::Runtime rt;
  FillScreen(0);
  // Rows and columns count from 1, so the cell starts one pixel right of and below the given
  // point: (60 + 1) * 320 + 3 = 19,523. The shadow of that pixel is one row and one column on, 62
  // * 320 + 4 = 19,844.
  DrawGlyph('A', 0, 60);
  // Face of row 1, column 3.
  EXPECT_EQ(VideoMemory[19523], kFaceColour);
  // Its shadow goes to 19,844 first; the face of row 2, column 4 lands there later and stays.
  EXPECT_EQ(VideoMemory[19844], kFaceColour);
  // Row 16 (columns 4 to 12) casts its shadow on row 77, columns 5 to 13, where no face comes.
  for (int x = 5; x <= 13; ++x) EXPECT_EQ(VideoMemory[77 * 320 + x], kShadowColour) << x;
  // The pixels on either side of the shadow row keep the background.
  EXPECT_EQ(VideoMemory[77 * 320 + 4], 0);
  EXPECT_EQ(VideoMemory[77 * 320 + 14], 0);
}

TEST(DrawGlyph, OffsetsWrapPastTheRightEdgeAndTheEndOfDisplayMemory) {
  test::Runtime rt;
  const int h = GlyphOf('H');
  struct Case {
    unsigned x, y;
    int r, c;
    unsigned offset;  // where the face of (r, c) lands
  };
  const Case cases[] = {
      {315, 10, 1, 12, 12 * 320 + 7},  // x + c = 327: the next row down, 7 columns in
      {0, 200, 16, 3, 3587},           // 216 * 320 + 3 = 69,123 wraps past 65,535
      {65535, 0, 1, 3, 322},           // x of 65,535 acts as one column left of 0
      {0, 65535, 1, 3, 3},             // so does y of 65,535 for the row above 0
      {252, 203, 1, 3, 65535},         // the last byte of the segment
  };
  for (const Case& k : cases) {
    // The chosen cell must be lit in H, or the offset worked out for it would say nothing about
    // where a face lands.
    ASSERT_TRUE(Lit(h, k.r, k.c));
    FillScreen(0);
    const Memory blank = Snapshot();
    DrawGlyph('H', static_cast<uint16_t>(k.x), static_cast<uint16_t>(k.y));
    EXPECT_EQ(VideoMemory[k.offset], kFaceColour) << k.x << "," << k.y;
    // The single offset pins down the arithmetic by hand; this compares all of display memory, so
    // the rest of the glyph must wrap in the same way.
    EXPECT_TRUE(Snapshot() == Expected(blank, h, k.x, k.y)) << k.x << "," << k.y;
  }
}

TEST(PutText, PlacesCharactersOnATwelvePixelPitchAndNeighboursDoNotTouch) {
  test::Runtime rt;
  FillScreen(0);
  const Memory blank = Snapshot();
  Memory expected = blank;
  const std::string_view order(Charset, kGlyphCount);
  // Each call draws on the result of the one before, as PutText does on the screen. The 52 glyphs
  // make two lines of 26, the last cell of each starting at 12 * 25 = 300.
  for (std::size_t k = 0; k < 26; ++k) expected = Expected(expected, static_cast<int>(k) + 1, 12 * k, 30);
  for (std::size_t k = 26; k < order.size(); ++k)
    expected = Expected(expected, static_cast<int>(k) + 1, 12 * (k - 26), 60);
  PutText(order.substr(0, 26), 0, 30);
  PutText(order.substr(26), 0, 60);
  EXPECT_TRUE(Snapshot() == expected);
  // Drawn one by one on a clear screen, no two cells share a pixel: a later cell never
  // covers what an earlier one drew.
  Memory separate = blank;
  for (std::size_t k = 0; k < order.size(); ++k) {
    FillScreen(0);
    DrawGlyph(static_cast<uint8_t>(order[k]), static_cast<uint16_t>(12 * (k % 26)), k < 26 ? 30 : 60);
    // The screen was cleared to 0, so a nonzero byte belongs to this cell alone. If its place in
    // separate is already taken, two cells overlap.
    for (std::size_t i = 0; i < separate.size(); ++i) {
      if (VideoMemory[i] != 0) {
        EXPECT_EQ(separate[i], 0) << "cells " << k << " and " << k - 1 << " overlap at " << i;
        separate[i] = VideoMemory[i];
      }
    }
  }
  EXPECT_TRUE(separate == expected);
}

TEST(PutText, SpacesAndUnknownCharactersKeepTheirCell) {
  test::Runtime rt;
  FillScreen(0);
  const Memory blank = Snapshot();
  // The literal is split because B is a hex digit and would otherwise become part of the escape.
  // The four cells start at x 6, 18, 30 and 42, so B lands at 6 + 3 * 12.
  PutText(
      "A \x86"
      "B",
      6, 6);
  EXPECT_TRUE(Snapshot() == Expected(Expected(blank, 1, 6, 6), 2, 42, 6));
  // PutText draws without pausing; the waits belong to TypeText.
  EXPECT_TRUE(rt.delays.empty());
}

TEST(PutText, ALineOf26CharactersStaysLeftOfColumn314) {
  test::Runtime rt;
  FillScreen(0);
  PutText("FINNISH GROUPS! YA ARE THE", 0, 100);
  int rightmostFace = 0, rightmostShadow = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (VideoMemory[y * 320 + x] == kFaceColour) rightmostFace = std::max(rightmostFace, x);
      if (VideoMemory[y * 320 + x] == kShadowColour) rightmostShadow = std::max(rightmostShadow, x);
    }
  }
  // The last cell starts at x 300 and its E reaches column 12, so the last face is at 312 and its
  // shadow one further. Both stay on the row, which ends at 319.
  EXPECT_EQ(rightmostFace, 312);
  EXPECT_EQ(rightmostShadow, 313);
}

TEST(TypeText, WaitsFortyMillisecondsAfterEveryCharacter) {
  // The last text needs an explicit length, since a view made from the bare literal would end at
  // the first zero byte and be empty.
  const std::string_view texts[] = {
      "", " ", "A", "a b", "\x86\x84\x94", "FINNISH GROUPS! YA ARE THE", std::string_view("\0\0", 2)};
  for (std::string_view text : texts) {
    // A fresh runtime for each text starts with an empty list of waits.
    test::Runtime rt;
    TypeText(text, 0, 0);
    // Spaces, unknown characters and zero bytes wait as well, though they draw nothing. An empty
    // text gives no wait.
    EXPECT_EQ(rt.delays, std::vector<uint16_t>(text.size(), 40)) << "'" << text << "'";
    EXPECT_EQ(rt.delayedMs, 40 * static_cast<int64_t>(text.size()));
  }
}

// Notes at each pause how many face pixels are on the screen.
class FaceCounter : public test::Runtime {
 public:
  void DelayCalled(uint16_t ms) override {
    Runtime::DelayCalled(ms);
    // Counts at the moment of the wait, so a character drawn only after its pause would be missing
    // from the number.
    facesAtPause.push_back(static_cast<int>(std::count(VideoMemory, VideoMemory + kVideoMemorySize, kFaceColour)));
  }
  std::vector<int> facesAtPause;
};

TEST(TypeText, DrawsEachCharacterBeforeItsPauseAndMatchesPutText) {
  FaceCounter rt;
  FillScreen(0);
  TypeText("I I", 0, 0);
  const Memory typed = Snapshot();
  int litI = 0;
  for (int i = 0; i < kGlyphBytes; ++i) litI += GlyphTable[(GlyphOf('I') - 1) * kGlyphBytes + i] != 0;
  // The pauses follow the first I, the space, which adds nothing, and the second I. The two
  // letters are 24 pixels apart, so neither hides a face of the other.
  EXPECT_EQ(rt.facesAtPause, (std::vector<int>{litI, litI, 2 * litI}));
  FillScreen(0);
  PutText("I I", 0, 0);
  EXPECT_TRUE(Snapshot() == typed);
}

TEST(GlyphsTool, WritesTheTableAndDrawsASheetInTheTextColours) {
  std::string out;
  ASSERT_EQ(test::Shell(std::string(INTRO_TOOL_PATH) + " glyphs", &out), 0);
  // Compared by length, not as a C string, because the table is full of zero bytes.
  EXPECT_TRUE(out == std::string_view(reinterpret_cast<const char*>(GlyphTable), sizeof GlyphTable));

  test::ScratchDir dir;
  const std::string png = (dir.path() / "sheet.png").string();
  out.clear();
  ASSERT_EQ(test::Shell(std::string(INTRO_TOOL_PATH) + " glyphs --png " + png, &out), 0) << out;
  std::string error;
  const auto sheet = tool::ReadPng(png, error);
  ASSERT_TRUE(sheet) << error;
  ASSERT_TRUE(sheet->indexed());
  // Every glyph enlarged four times: at least 52 glyphs' worth of face and of shadow pixels.
  const auto count = [&](uint8_t r, uint8_t g, uint8_t b) {
    long n = 0;
    for (uint8_t p : sheet->pixels) {
      // Pixels are palette indexes and each entry takes three bytes, so the colour is looked up at
      // 3 * p. Comparing colours leaves the tool free to number its palette as it likes.
      n += sheet->palette[3 * p] == r && sheet->palette[3 * p + 1] == g && sheet->palette[3 * p + 2] == b;
    }
    return n;
  };
  long lit = 0;
  for (uint8_t b : GlyphTable) lit += b != 0;
  // Four times enlarged in both directions, one lit byte becomes 4 * 4 = 16 white pixels.
  EXPECT_GE(count(255, 255, 255), 16 * lit);
  // The shadow's levels 40, 20, 40 are palette levels of 0 to 63 and must be scaled to the PNG's 8
  // bits first. Only their presence is checked, since faces cover part of the shadows.
  EXPECT_GT(count(vga::LevelTo8Bit(40), vga::LevelTo8Bit(20), vga::LevelTo8Bit(40)), 0);

  out.clear();
  // An unknown option must end with code 1 and print this one message and nothing else.
  EXPECT_EQ(test::Shell(std::string(INTRO_TOOL_PATH) + " glyphs --size 3", &out), 1);
  EXPECT_EQ(out, "intro-tool glyphs: unknown option '--size' (see intro-tool glyphs --help)\n");
}

}  // namespace
