// Static with a sliding palette, sine-placed dots, stretched bars and blinds, on the device.
#include "gfx/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "platform/runtime.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

using Grey = std::array<uint8_t, 256>;

const uint8_t* Entry(int i) { return vga::DacLevels() + 3 * i; }
const uint8_t* Row(int y) { return VideoMemory + y * kScreenWidth; }

// A runtime that also hands each Delay to a hook before it waits, so a test can look at the
// screen as it stands at every pacing point.
class HookedRuntime : public test::Runtime {
 public:
  std::function<void(std::size_t index, uint16_t ms)> onDelay;
  void DelayCalled(uint16_t ms) override {
    if (onDelay) onDelay(delays.size(), ms);
    test::Runtime::DelayCalled(ms);
  }
};

// Every byte of the segment different from its neighbours and from the effect colours.
void FillPattern() {
  for (std::size_t i = 0; i < kVideoMemorySize; ++i)
    VideoMemory[i] = static_cast<uint8_t>(100 + (i * 7 + i / 320) % 97);
}

// Runs Noise(rounds) and returns the grey that its first pass gave each entry, taken from the
// port writes of that pass (entry 0 is never written there and stays 0 in the result).
Grey NoiseWithFirstGreys(uint8_t rounds) {
  std::vector<vga::PortWrite> log;
  vga::SetPortWriteLog(&log);
  Noise(rounds);
  vga::SetPortWriteLog(nullptr);
  Grey grey{};
  for (int i = 1; i <= 255; ++i) {
    const std::size_t w = 4 * static_cast<std::size_t>(i - 1);
    EXPECT_EQ(log[w].port, kDacWriteIndexPort);
    EXPECT_EQ(log[w].value, i);
    EXPECT_EQ(log[w + 1].value, log[w + 2].value) << "entry " << i << " is a grey";
    EXPECT_EQ(log[w + 1].value, log[w + 3].value) << "entry " << i << " is a grey";
    grey[i] = log[w + 1].value;
  }
  return grey;
}

TEST(Noise, EntriesSlideDownOnePerRoundAndTheTopEntryKeepsItsGrey) {
  for (int rounds : {1, 2, 7, 128, 254}) {
    test::Runtime rt;
    // The generator moves on from one call to the next; a second call must not start over.
    if (rounds == 7) {
      Noise(3);
      rt.delays.clear();
    }
    const Grey grey = NoiseWithFirstGreys(static_cast<uint8_t>(rounds));
    for (int i = 1; i <= 255; ++i) ASSERT_LE(grey[i], 62) << i;
    for (int j = 0; j <= 255; ++j) {
      const uint8_t want = grey[std::min(j + rounds, 255)];
      for (int c = 0; c < 3; ++c) ASSERT_EQ(Entry(j)[c], want) << "entry " << j << " after " << rounds << " rounds";
    }
    EXPECT_EQ(rt.delays, std::vector<uint16_t>(static_cast<std::size_t>(rounds), 50)) << rounds;
  }
}

TEST(Noise, ARoundCountOfZeroRuns256Rounds) {
  test::Runtime rt;
  const Grey grey = NoiseWithFirstGreys(0);
  EXPECT_EQ(rt.delays, std::vector<uint16_t>(256, 50));
  for (int j = 0; j <= 255; ++j) ASSERT_EQ(Entry(j)[0], grey[255]) << "every entry has slid onto the top grey";
}

TEST(Noise, TheFirstRoundCarriesEntryOneOntoEntryZero) {
  test::Runtime rt;
  // The first pass leaves entry 0 alone; set it apart so the shift onto it shows.
  PortOut(kDacWriteIndexPort, 0);
  for (int c = 0; c < 3; ++c) PortOut(kDacDataPort, 33);
  Noise(4);  // moves the generator on, so entry 1's next grey is not the first draw
  const Grey grey = NoiseWithFirstGreys(1);
  ASSERT_NE(grey[1], grey[2]) << "pick another warm-up if the draw happens to repeat";
  EXPECT_EQ(Entry(0)[0], grey[1]);
  EXPECT_EQ(Entry(0)[1], grey[1]);
  EXPECT_EQ(Entry(0)[2], grey[1]);
}

TEST(Noise, StaticUsesColoursUpTo24FromTheBottomOffsetUp) {
  test::Runtime rt;
  FillPattern();
  std::vector<uint8_t> offScreen(VideoMemory + kVisibleBytes, VideoMemory + kVideoMemorySize);
  Noise(1);
  std::vector<uint8_t> drawn(VideoMemory, VideoMemory + kVisibleBytes);
  std::array<int, 256> histogram{};
  for (uint8_t p : drawn) ++histogram[p];
  for (int v = 0; v <= 24; ++v) EXPECT_GT(histogram[v], 2000) << "colour " << v << " barely drawn";
  for (int v = 25; v < 256; ++v) ASSERT_EQ(histogram[v], 0) << "colour " << v;
  EXPECT_TRUE(std::equal(offScreen.begin(), offScreen.end(), VideoMemory + kVisibleBytes)) << "off-screen untouched";

  // The draws: 255 greys, then one pixel per offset from 63,999 down to 0, and nothing else.
  platform::ResetRuntime();
  for (int i = 0; i < 255; ++i) Random(63);
  for (int n = 63999; n >= 0; --n) ASSERT_EQ(drawn[n], Random(25)) << "offset " << n;
  const uint32_t seedAfter = platform::RandomSeed();
  platform::ResetRuntime();
  Noise(1);
  EXPECT_EQ(platform::RandomSeed(), seedAfter) << "Noise draws exactly 64,255 numbers";
}

TEST(Noise, EveryRunFromStartShowsTheSameStaticAndTheSecondCallNewStatic) {
  struct Snapshot {
    std::vector<uint8_t> afterFirst, afterSecond, dac;
  };
  auto run = [] {
    test::Runtime rt;
    Snapshot s;
    Noise(128);
    s.afterFirst.assign(VideoMemory, VideoMemory + kVisibleBytes);
    Noise(10);
    s.afterSecond.assign(VideoMemory, VideoMemory + kVisibleBytes);
    s.dac.assign(vga::DacLevels(), vga::DacLevels() + vga::kDacBytes);
    return s;
  };
  const Snapshot a = run();
  const Snapshot b = run();
  EXPECT_EQ(a.afterFirst, b.afterFirst);
  EXPECT_EQ(a.afterSecond, b.afterSecond);
  EXPECT_EQ(a.dac, b.dac);
  EXPECT_NE(a.afterFirst, a.afterSecond);
}

// Row-0 columns of the dots, in order, and the count of dots per place.
struct DotPlaces {
  std::vector<int> row0, row1, offScreen;
  int elsewhere = 0;
};

DotPlaces FindDots(uint8_t colour) {
  DotPlaces d;
  for (std::size_t i = 0; i < kVideoMemorySize; ++i) {
    if (VideoMemory[i] != colour) continue;
    if (i < 320) {
      d.row0.push_back(static_cast<int>(i));
    } else if (i < 640) {
      d.row1.push_back(static_cast<int>(i - 320));
    } else if (i >= kVisibleBytes) {
      d.offScreen.push_back(static_cast<int>(i));
    } else {
      ++d.elsewhere;
    }
  }
  return d;
}

TEST(SineDots, EachCallPuts88DotsOnRow0And84OnRow1And84OffScreen) {
  const std::vector<int> firstColumns = {0, 3, 6, 9, 13, 16, 19, 22, 25, 28, 31, 35};
  const std::vector<int> lastColumns = {242, 245, 248, 251, 254};
  std::vector<int> row1At320;
  for (int32_t multiplier : {320, 321, 322}) {
    test::Runtime rt;
    std::memset(VideoMemory, 0, kVideoMemorySize);
    SineDots(multiplier, 7);
    const DotPlaces d = FindDots(7);
    EXPECT_EQ(d.row0.size(), 88u) << multiplier;
    EXPECT_EQ(d.row1.size(), 84u) << multiplier;
    EXPECT_EQ(d.offScreen.size(), 84u) << multiplier;
    EXPECT_EQ(d.elsewhere, 0) << "rows 2 to 199 untouched, multiplier " << multiplier;
    ASSERT_GE(d.row0.size(), 12u);
    EXPECT_EQ(std::vector<int>(d.row0.begin(), d.row0.begin() + 12), firstColumns) << multiplier;
    EXPECT_EQ(std::vector<int>(d.row0.end() - 5, d.row0.end()), lastColumns) << multiplier;
    for (int offset : d.offScreen) {
      EXPECT_GE(offset, 65536 - multiplier) << multiplier;
      EXPECT_LE(offset, 65536 - multiplier + 255) << multiplier;
    }
    // Row 1 is the same pattern moved right by the multiplier's excess over a row.
    if (multiplier == 320) row1At320 = d.row1;
    std::vector<int> shifted;
    for (int x : row1At320) shifted.push_back(x + multiplier - 320);
    EXPECT_EQ(d.row1, shifted) << multiplier;
    EXPECT_TRUE(rt.delays.empty());
  }
}

TEST(SineDots, OnlyTheLow16BitsOfThePositionAddressTheSegment) {
  test::Runtime rt;
  std::memset(VideoMemory, 0, kVideoMemorySize);
  SineDots(320, 9);
  const DotPlaces ref = FindDots(9);
  std::memset(VideoMemory, 0, kVideoMemorySize);
  // 65,856 is 320 plus a whole segment; the signed product wraps to the same offsets.
  SineDots(65856, 9);
  const DotPlaces wide = FindDots(9);
  EXPECT_EQ(wide.row0, ref.row0);
  EXPECT_EQ(wide.row1, ref.row1);
  EXPECT_EQ(wide.offScreen, ref.offScreen);
  // At the top of the signed range the product wraps: a sine of 1 lands one byte before k
  // (sin 1 > 1/2: offset 0) and one of -1 one byte after it (sin 4 < -1/2: offset 5).
  std::memset(VideoMemory, 0, kVideoMemorySize);
  SineDots(0x7FFFFFFF, 9);
  EXPECT_EQ(VideoMemory[0], 9);
  EXPECT_EQ(VideoMemory[5], 9);
  EXPECT_EQ(VideoMemory[256], 9) << "sin 255 < -1/2";
  for (std::size_t i = 257; i < kVideoMemorySize; ++i) ASSERT_EQ(VideoMemory[i], 0) << i;
}

TEST(SineDots, TheFinalesThreePassesLeaveRow0InTheLastColour) {
  test::Runtime rt;
  std::memset(VideoMemory, 0, kVideoMemorySize);
  SineDots(320, 16);
  SineDots(321, 14);
  SineDots(322, 13);
  std::set<uint8_t> row0(Row(0), Row(0) + 320);
  EXPECT_EQ(row0, (std::set<uint8_t>{0, 13}));
  std::set<uint8_t> row1(Row(1), Row(1) + 320);
  EXPECT_EQ(row1, (std::set<uint8_t>{0, 13, 14, 16}));
  for (int y = 2; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(Row(y)[x], 0) << x << "," << y;
  }
}

TEST(StretchBars, Rows0To190TakeRow0AndRow191TakesRow1) {
  HookedRuntime rt;
  FillPattern();
  const std::vector<uint8_t> before(VideoMemory, VideoMemory + kVideoMemorySize);
  const uint8_t* oldRow0 = before.data();
  const uint8_t* oldRow1 = before.data() + 320;
  // At the wait of step y the bars reach row y and the old row 1 sits just under them.
  int checkedSteps = 0;
  rt.onDelay = [&](std::size_t index, uint16_t) {
    const int y = static_cast<int>(index);
    EXPECT_EQ(std::memcmp(Row(y), oldRow0, 320), 0) << "step " << y;
    EXPECT_EQ(std::memcmp(Row(y + 1), oldRow1, 320), 0) << "step " << y;
    if (y + 2 < 200) {
      EXPECT_EQ(std::memcmp(Row(y + 2), before.data() + (y + 2) * 320, 320), 0) << "step " << y;
    }
    ++checkedSteps;
  };
  StretchBars();
  EXPECT_EQ(checkedSteps, 191);
  EXPECT_EQ(rt.delays, std::vector<uint16_t>(191, 5));
  for (int y = 0; y <= 190; ++y) ASSERT_EQ(std::memcmp(Row(y), oldRow0, 320), 0) << "row " << y;
  EXPECT_EQ(std::memcmp(Row(191), oldRow1, 320), 0);
  EXPECT_EQ(std::memcmp(Row(192), before.data() + 192 * 320, kVideoMemorySize - 192 * 320), 0)
      << "rows 192 to 199 and the off-screen memory untouched";
}

TEST(Blinds, LeavesExactly101RowsAndBlackensRow200) {
  HookedRuntime rt;
  std::memset(VideoMemory, 15, kVisibleBytes);
  std::memset(VideoMemory + kVisibleBytes, 0x5A, kVideoMemorySize - kVisibleBytes);
  // The wait of step s comes before its rows: at it, only the rows of steps 1 to s - 1 are black.
  rt.onDelay = [&](std::size_t index, uint16_t) {
    const int s = static_cast<int>(index) + 1;
    for (int y = 1; y <= 200; ++y) {
      bool black = false;
      for (int t = 1; t < s; ++t) black = black || (y % t == 0 && y / t <= 10);
      ASSERT_EQ(Row(y)[0] == 0, black) << "row " << y << " at the wait of step " << s;
    }
  };
  Blinds();
  EXPECT_EQ(rt.delays, std::vector<uint16_t>(20, 10));
  std::vector<int> kept;
  for (int y = 0; y < 200; ++y) {
    const uint8_t first = Row(y)[0];
    ASSERT_TRUE(first == 0 || first == 15) << y;
    for (int x = 1; x < 320; ++x) ASSERT_EQ(Row(y)[x], first) << "whole rows only: " << x << "," << y;
    if (first == 15) kept.push_back(y);
  }
  ASSERT_EQ(kept.size(), 101u);
  EXPECT_EQ(std::vector<int>(kept.begin(), kept.begin() + 12),
            (std::vector<int>{0, 23, 29, 31, 37, 41, 43, 46, 47, 53, 58, 59}));
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](int y) { return y < 100; }), 29);
  EXPECT_EQ(
      std::vector<int>(kept.end() - 18, kept.end()),
      (std::vector<int>{181, 182, 183, 184, 185, 186, 187, 188, 189, 191, 192, 193, 194, 195, 196, 197, 198, 199}));
  for (int x = 0; x < 320; ++x) ASSERT_EQ(Row(200)[x], 0) << "row 200 is written too";
  for (std::size_t i = 201 * 320; i < kVideoMemorySize; ++i) ASSERT_EQ(VideoMemory[i], 0x5A) << i;
}

}  // namespace
