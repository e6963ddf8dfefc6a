// The finale act against its timeline: every wait in order, the screen at its turning points, the end state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gfx/effects.h"
#include "gfx/font.h"
#include "gfx/palette.h"
#include "intro/acts.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

// Runs the finale act in a test runtime and checks it in two ways: by the waits it makes, and by
// the screen and palette at chosen moments. kTimeline is the shared reference; FirstWaits turns it
// into wait indexes, and HookedRuntime reports the index of a wait as it begins, so a test can
// look at the picture between two steps. DrawExpected makes the wanted pictures with the same
// blinds and font routines, so the comparisons check the act's order and positions, not the shape
// of a letter. Each test sets the starting screen with HandOver before it calls the act.
const uint8_t* Entry(int i) { return vga::DacLevels() + 3 * i; }
// Points into live display memory, so what it shows changes as the act draws.
const uint8_t* Row(int y) { return VideoMemory + y * kScreenWidth; }

// The braces hold two pointers, which cannot become bytes, so this picks the iterator-range
// constructor and copies the three levels of the entry.
std::vector<uint8_t> EntryRgb(int i) { return {Entry(i), Entry(i) + 3}; }
// Tells which colours occur in a row, not where or how often.
std::set<uint8_t> Colours(int y) { return {Row(y), Row(y) + kScreenWidth}; }
bool RowsEqual(int a, int b) { return std::memcmp(Row(a), Row(b), kScreenWidth) == 0; }

class HookedRuntime : public test::Runtime {
 public:
  std::function<void(std::size_t index)> onDelay;
  void DelayCalled(uint16_t ms) override {
    // The hook runs before the base class records the wait, so delays.size() is still the
    // zero-based index of the wait now starting. Called after the base class, it would be one too
    // high and would not match FirstWaits.
    if (onDelay) onDelay(delays.size());
    test::Runtime::DelayCalled(ms);
  }
};

// The act's waits in order, as runs of equal waits, each named for the step it belongs to.
struct WaitRun {
  // Must be unique in kTimeline: FirstWaits uses it as a key, and a repeated name would overwrite
  // the earlier index.
  const char* step;
  uint16_t ms;
  int count;
};
// The runs hold 1,090 waits. The typing counts are text lengths with the leading spaces included,
// such as 23 for the second line; the third line has only a hold because it is drawn without
// typing waits.
const WaitRun kTimeline[] = {
    {"type first line", 40, 20},   {"melt", 1, 1},
    {"noise 128", 50, 128},        {"flash fill", 5, 200},
    {"flash ramp", 20, 64},        {"fill 0", 5, 200},
    {"dots 320", 1000, 1},         {"dots 321", 1000, 1},
    {"dots 322", 1000, 1},         {"bars", 5, 191},
    {"hold bars", 2000, 1},        {"noise 10", 50, 10},
    {"fill 15", 5, 200},           {"blinds", 10, 20},
    {"hold blinds", 2000, 1},      {"type second line", 40, 23},
    {"hold second line", 2000, 1}, {"hold third line", 2000, 1},
    {"type last line", 40, 25},    {"hold last line", 3000, 1},
};

// The index of the first wait of each named run.
std::map<std::string, std::size_t> FirstWaits() {
  std::map<std::string, std::size_t> first;
  std::size_t index = 0;
  for (const WaitRun& run : kTimeline) {
    // The index counts single waits, not runs: "melt" starts at 20, "noise 128" at 21 and "flash
    // fill" at 21 + 128 = 149.
    first[run.step] = index;
    index += static_cast<std::size_t>(run.count);
  }
  return first;
}

// The greetings act's hand-over: a black screen, entries 0 and 15 black. Entries 240 and 241
// get odd values so that any write of them before their own step would show.
void HandOver() {
  std::memset(VideoMemory, 0, kVideoMemorySize);
  SetColor(0, 0, 0, 0);
  SetColor(15, 0, 0, 0);
  SetColor(240, 1, 2, 3);
  SetColor(241, 4, 5, 6);
}

// What the last steps should leave, each drawn alone: the blinds on a white screen, and each
// of the three last lines on those blinds or on the cleared band.
struct Expected {
  std::vector<uint8_t> blinds, secondLine, thirdLine, lastLine;
};

Expected DrawExpected() {
  // A runtime of its own keeps the waits made by Blinds out of the list that a test later compares
  // with the timeline.
  test::Runtime rt;
  Expected e;
  std::memset(VideoMemory, 15, kVisibleBytes);
  Blinds();
  e.blinds.assign(VideoMemory, VideoMemory + kVisibleBytes);
  PutText("  VIIVAKOODIT ON KIVOJA", 0, 3);
  e.secondLine.assign(VideoMemory, VideoMemory + kVisibleBytes);
  std::memcpy(VideoMemory, e.blinds.data(), kVisibleBytes);
  // Clears the 22 rows from 3 to 24. Text put at y 3 has its faces on rows 4 to 19 and its last
  // shadow on row 20, so it fits inside the band.
  std::memset(VideoMemory + 3 * kScreenWidth, 0, 22 * kScreenWidth);
  PutText("    ZORBULANSIT EI OLE", 0, 3);
  e.thirdLine.assign(VideoMemory, VideoMemory + kVisibleBytes);
  std::memcpy(VideoMemory, e.blinds.data(), kVisibleBytes);
  std::memset(VideoMemory + 3 * kScreenWidth, 0, 22 * kScreenWidth);
  PutText(" THE END IS NOT EVEN HERE", 0, 3);
  e.lastLine.assign(VideoMemory, VideoMemory + kVisibleBytes);
  return e;
}

// The first row of the visible picture that differs from want, or -1.
int FirstDifferentRow(const std::vector<uint8_t>& want) {
  for (int y = 0; y < kScreenHeight; ++y) {
    if (std::memcmp(Row(y), want.data() + y * kScreenWidth, kScreenWidth) != 0) return y;
  }
  return -1;
}

TEST(FinaleAct, WaitsFollowTheTimelineAndAddUpTo29056Ms) {
  test::Runtime rt;
  HandOver();
  EXPECT_EQ(rt.Call(FinaleAct), -1);
  std::vector<uint16_t> expected;
  for (const WaitRun& run : kTimeline) expected.insert(expected.end(), static_cast<std::size_t>(run.count), run.ms);
  // Must stop the test on a mismatch, since the loop below indexes delays by the timeline's count.
  // Comparing run by run then names the step that went wrong.
  ASSERT_EQ(rt.delays.size(), expected.size());
  std::size_t index = 0;
  for (const WaitRun& run : kTimeline) {
    for (int i = 0; i < run.count; ++i, ++index) ASSERT_EQ(rt.delays[index], run.ms) << run.step << " wait " << i;
  }
  EXPECT_EQ(rt.delayedMs, 29056);
}

TEST(FinaleAct, ScreenAtEachTurningPoint) {
  // Drawn before the act's run because both use the same VideoMemory; drawing it later would
  // overwrite the act's screen.
  const Expected expected = DrawExpected();
  HookedRuntime rt;
  HandOver();
  const auto first = FirstWaits();
  std::set<std::string> seen;
  // A failed ASSERT in here leaves only this lambda, and the act runs on. Each branch therefore
  // records its name first, so a failure in its checks is not also counted as a step never
  // reached.
  rt.onDelay = [&](std::size_t index) {
    if (index == first.at("melt")) {
      // Step 1 typed in the colours the greetings act left; the melt then hung row 1 down.
      seen.insert("melt");
      EXPECT_EQ(EntryRgb(240), (std::vector<uint8_t>{1, 2, 3}));
      EXPECT_EQ(EntryRgb(241), (std::vector<uint8_t>{4, 5, 6}));
      EXPECT_EQ(Colours(0), std::set<uint8_t>{0});
      EXPECT_TRUE(Colours(1).count(240)) << "row 1 holds the top row of the letter faces";
      for (int y = 2; y < 200; ++y) ASSERT_TRUE(RowsEqual(y, 1)) << y;
    } else if (index == first.at("fill 0")) {
      seen.insert("fill 0");
      EXPECT_EQ(EntryRgb(0), (std::vector<uint8_t>{0, 0, 0})) << "colour 0 black again before the fill";
      EXPECT_EQ(EntryRgb(15), (std::vector<uint8_t>{0, 0, 0})) << "the flash ended black";
    } else if (index == first.at("dots 320")) {
      seen.insert("dots 320");
      EXPECT_EQ(Colours(0), (std::set<uint8_t>{0, 16}));
      EXPECT_EQ(Colours(1), (std::set<uint8_t>{0, 16}));
      EXPECT_EQ(EntryRgb(13), (std::vector<uint8_t>{0, 10, 40}));
      EXPECT_EQ(EntryRgb(14), (std::vector<uint8_t>{0, 20, 50}));
      EXPECT_EQ(EntryRgb(16), (std::vector<uint8_t>{0, 30, 60}));
      for (int y = 2; y < 200; ++y) ASSERT_EQ(Colours(y), std::set<uint8_t>{0}) << y;
    } else if (index == first.at("hold bars")) {
      seen.insert("hold bars");
      EXPECT_EQ(Colours(0), (std::set<uint8_t>{0, 13}));
      // Rows 0 to 190 are 191 rows, as many as the "bars" run has waits.
      for (int y = 1; y <= 190; ++y) ASSERT_TRUE(RowsEqual(y, 0)) << y;
      EXPECT_EQ(Colours(191), (std::set<uint8_t>{0, 13, 14, 16})) << "the row-1 dots under the bars";
      for (int y = 192; y < 200; ++y) ASSERT_EQ(Colours(y), std::set<uint8_t>{0}) << y;
    } else if (index == first.at("hold blinds")) {
      seen.insert("hold blinds");
      EXPECT_EQ(EntryRgb(240), (std::vector<uint8_t>{63, 63, 63}));
      EXPECT_EQ(EntryRgb(241), (std::vector<uint8_t>{40, 20, 40}));
      EXPECT_EQ(EntryRgb(15), (std::vector<uint8_t>{63, 63, 63}));
      EXPECT_EQ(FirstDifferentRow(expected.blinds), -1);
    } else if (index == first.at("hold second line")) {
      seen.insert("hold second line");
      EXPECT_EQ(FirstDifferentRow(expected.secondLine), -1) << "typed over the blinds";
    } else if (index == first.at("hold third line")) {
      seen.insert("hold third line");
      EXPECT_EQ(FirstDifferentRow(expected.thirdLine), -1) << "drawn in the cleared band";
    }
  };
  EXPECT_EQ(rt.Call(FinaleAct), -1);
  // One name for each of the seven branches. Without this, a branch whose wait never came would
  // skip its checks and the test would still pass.
  EXPECT_EQ(seen.size(), 7u);
}

TEST(FinaleAct, EndsOnTheBlindsWithTheLastLineInTheBlackBand) {
  const Expected expected = DrawExpected();
  test::Runtime rt;
  HandOver();
  EXPECT_EQ(rt.Call(FinaleAct), -1);
  EXPECT_EQ(EntryRgb(0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(EntryRgb(15), (std::vector<uint8_t>{63, 63, 63}));
  EXPECT_EQ(EntryRgb(240), (std::vector<uint8_t>{63, 63, 63}));
  EXPECT_EQ(EntryRgb(241), (std::vector<uint8_t>{40, 20, 40}));
  EXPECT_EQ(FirstDifferentRow(expected.lastLine), -1);
  // Text at y 3 puts the top row of its glyphs on row 4.
  EXPECT_TRUE(Colours(4).count(240)) << "the last line is on screen";
  // Row 3 lies above the first face row, row 21 is the first below the last shadow, and row 24 is
  // the last of the band.
  for (int y : {3, 21, 24}) EXPECT_EQ(Colours(y), std::set<uint8_t>{0}) << "band row " << y << " clear of the text";
  EXPECT_EQ(Colours(2), std::set<uint8_t>{0}) << "a blind just above the band";
  EXPECT_EQ(Colours(25), std::set<uint8_t>{0}) << "a blind just below the band";
  EXPECT_EQ(Colours(0), std::set<uint8_t>{15}) << "row 0 is never a blind";
}

}  // namespace
