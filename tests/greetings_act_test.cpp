// The greetings act: its waits, the pages as they stand at each hold, and what it hands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/font.h"
#include "gfx/palette.h"
#include "intro/acts.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

// Reads a typed line back off the screen: the face pixels of each 12-pixel cell of the line at
// y, matched against every glyph; an empty cell is a space, an unknown shape a '?'.
std::string ReadLine(const uint8_t* screen, int y, int cells) {
  std::string text;
  for (int k = 0; k < cells; ++k) {
    uint8_t shape[kGlyphBytes];
    bool any = false;
    for (int r = 1; r <= 16; ++r) {
      for (int c = 1; c <= 12; ++c) {
        const bool face = screen[(y + r) * kScreenWidth + 12 * k + c] == kFaceColour;
        shape[(r - 1) * 12 + c - 1] = face;
        any = any || face;
      }
    }
    char found = any ? '?' : ' ';
    for (int g = 0; any && g < kGlyphCount; ++g) {
      bool same = true;
      for (int i = 0; i < kGlyphBytes && same; ++i) same = shape[i] == (GlyphTable[g * kGlyphBytes + i] != 0);
      if (same) found = Charset[g];
    }
    text += found;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct Line {
  std::string_view text;
  int y;
};

// The screen at each hold of the act, the moment the hold begins.
class PageRecorder : public test::Runtime {
 public:
  void DelayCalled(uint16_t ms) override {
    Runtime::DelayCalled(ms);
    if (ms >= 2000) {
      holds.push_back(ms);
      pages.emplace_back();
      std::memcpy(pages.back().data(), VideoMemory, kVisibleBytes);
    }
    if (delays.size() == 1) {
      GetColor(kFaceColour);
      faceAtFirstWait.assign(ReadBack, ReadBack + 3);
      GetColor(kShadowColour);
      shadowAtFirstWait.assign(ReadBack, ReadBack + 3);
    }
  }
  std::vector<uint16_t> holds;
  std::vector<std::array<uint8_t, kVisibleBytes>> pages;
  std::vector<uint8_t> faceAtFirstWait, shadowAtFirstWait;
};

// The melted picture the act types its first page over: streaks of colours 1 to 15, and none
// of 240 or 241 so that every face pixel on the screen is the act's.
void MeltedPicture() {
  SetVideoMode(vga::kModeGraphics);
  for (int i = 0; i < 256; ++i) SetColor(static_cast<uint8_t>(i), i % 64, (i * 3) % 64, (i * 7) % 64);
  for (int y = 1; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) VideoMemory[y * kScreenWidth + x] = static_cast<uint8_t>(1 + x % 15);
  }
}

TEST(GreetingsAct, WaitsAddUpTo43600MillisecondsWithTheHoldsInOrder) {
  PageRecorder rt;
  MeltedPicture();
  ASSERT_EQ(rt.Call(GreetingsAct), -1);
  EXPECT_EQ(rt.delayedMs, 43600);
  EXPECT_EQ(rt.holds, (std::vector<uint16_t>{3000, 2000, 2000, 3000, 3000, 5000}));
  // 412 characters typed, spaces included: 16,480 ms.
  EXPECT_EQ(std::count(rt.delays.begin(), rt.delays.end(), 40), 412);
  EXPECT_EQ(rt.faceAtFirstWait, (std::vector<uint8_t>{63, 63, 63}));
  EXPECT_EQ(rt.shadowAtFirstWait, (std::vector<uint8_t>{40, 20, 40}));
}

TEST(GreetingsAct, EachHoldShowsItsPageLineForLine) {
  PageRecorder rt;
  MeltedPicture();
  ASSERT_EQ(rt.Call(GreetingsAct), -1);
  const std::vector<Line> page1 = {{" GREETINGS TO ALL GROUPS", 60},
                                   {" WORLDWIDE ESPECIALLY TO", 80},
                                   {"FINNISH GROUPS! YA ARE THE", 100},
                                   {"          BEST!", 120}};
  const std::vector<Line> page2 = {{"    EXCEPT ZORBULANS!", 90}};
  const std::vector<Line> page3 = {{" JUX- THIS IS A REQUESTED", 10},
                                   {"      INTRO, SO DO NOT", 30},
                                   {"      PANIC..", 50}};
  std::vector<Line> page3Full = page3;
  page3Full.push_back({"..................NOT!", 170});
  const std::vector<Line> page4 = {{"SORRY GUYS, BUT THIS IS A", 0},
                                   {"TYPICAL ZORBULANS INTRO..", 20},
                                   {"AN INTRO WITHOUT EFFECTS!", 40},
                                   {"ONLY A WRITER WRITING", 60},
                                   {"PURE SHIT OF ZORBULANZ", 80}};
  std::vector<Line> page4Full = page4;
  for (const Line& l : std::vector<Line>{{"GAH. WE ARE KINDA ELITES", 100},
                                         {"     COZ WE TRADE A LOT!!", 120},
                                         {"     WE ARE IN MANY VKT", 140},
                                         {"     BOARDS!", 160},
                                         {"BY: ZORBULANS/1994", 180}}) {
    page4Full.push_back(l);
  }
  const std::vector<std::vector<Line>> expected = {page1, page2, page3, page3Full, page4, page4Full};
  ASSERT_EQ(rt.pages.size(), expected.size());
  for (std::size_t p = 0; p < expected.size(); ++p) {
    SCOPED_TRACE("hold " + std::to_string(p + 1));
    const uint8_t* screen = rt.pages[p].data();
    int glyphPixels = 0;
    for (const Line& line : expected[p]) {
      EXPECT_EQ(ReadLine(screen, line.y, 26), line.text) << "y " << line.y;
      for (char ch : line.text) {
        const auto g = std::string_view(Charset, kGlyphCount).find(ch);
        if (g == std::string_view::npos) continue;
        glyphPixels += static_cast<int>(std::count_if(GlyphTable + g * kGlyphBytes, GlyphTable + (g + 1) * kGlyphBytes,
                                                      [](uint8_t b) { return b != 0; }));
      }
    }
    // Nothing else on the page is a face: no line was typed elsewhere.
    EXPECT_EQ(std::count(screen, screen + kVisibleBytes, kFaceColour), glyphPixels);
  }
  // Page 1 lies over the picture, untouched above its first line; later pages over black.
  for (int x = 0; x < kScreenWidth; ++x) EXPECT_EQ(rt.pages[0][60 * kScreenWidth + x], 1 + x % 15);
  EXPECT_EQ(rt.pages[1][0], 15);
  EXPECT_EQ(rt.pages[2][199 * kScreenWidth], 0);
}

TEST(GreetingsAct, LeavesABlackScreenOfColourZeroAndTheTextColoursSet) {
  test::Runtime rt;
  MeltedPicture();
  std::array<uint8_t, vga::kDacBytes> before;
  std::memcpy(before.data(), vga::DacLevels(), before.size());
  ASSERT_EQ(rt.Call(GreetingsAct), -1);
  EXPECT_EQ(std::count(VideoMemory, VideoMemory + kVisibleBytes, 0), static_cast<long>(kVisibleBytes));
  const uint8_t* dac = vga::DacLevels();
  for (int i = 0; i < 256; ++i) {
    const uint8_t* want = before.data() + 3 * i;
    const uint8_t black[3] = {0, 0, 0}, white[3] = {63, 63, 63}, purple[3] = {40, 20, 40};
    if (i == 0 || i == 15) want = black;
    if (i == kFaceColour) want = white;
    if (i == kShadowColour) want = purple;
    EXPECT_TRUE(std::equal(want, want + 3, dac + 3 * i)) << "entry " << i;
  }
}

}  // namespace
