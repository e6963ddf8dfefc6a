// Screen wipes: the melt's replication, row fills, the flash and the cleared band.
#include "gfx/wipes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/palette.h"
#include "platform/harness.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

constexpr std::size_t kRow = 320;

uint8_t Picture(std::size_t offset) {
  const std::size_t x = offset % kRow, y = offset / kRow;
  return static_cast<uint8_t>(x * 3 + y * 7 + (x * y) % 5);
}

void DrawPicture() {
  for (std::size_t i = 0; i < kVideoMemorySize; ++i) VideoMemory[i] = Picture(i);
}

// Rows 0 to last keep the picture, every row below repeats row `last`, and the off-screen
// bytes keep theirs.
void ExpectSmearBelow(int last, const char* what) {
  for (std::size_t i = 0; i < kVideoMemorySize; ++i) {
    const std::size_t y = i / kRow;
    const uint8_t expected =
        (y <= static_cast<std::size_t>(last) || i >= kVisibleBytes) ? Picture(i) : Picture(last * kRow + i % kRow);
    ASSERT_EQ(VideoMemory[i], expected) << what << ": offset " << i;
  }
}

// The pass count shows in the pacing: one display frame per pass when the run is paced.
class SpanRecorder : public platform::Sink {
 public:
  void TimePassing(platform::Ticks from, platform::Ticks to) override { spans.push_back(to - from); }
  std::vector<platform::Ticks> spans;
};

TEST(Melt, ReplicatesTheLastSourceRowWithOneFramePerPassThenWaitsItsStep) {
  const struct {
    uint16_t step;
    int lastSource;  // 199: the pass for row 199 copies nothing, the screen is unchanged
    std::size_t passes;
  } cases[] = {
      {1, 1, 199},
      {2, 1, 100},
      {3, 1, 67},
      {7, 3, 29},
      {100, 99, 2},
      {198, 1, 2},
      {199, 199, 1},
      {200, 199, 1},
      {65535, 199, 1},
      // Below the smallest step: one empty pass, not an endless loop on row 199.
      {0, 199, 1},
  };
  for (const auto& c : cases) {
    const std::string name = "Melt(" + std::to_string(c.step) + ")";
    SpanRecorder recorder;
    platform::Harness run;
    run.Watch(recorder).PaceMelt();
    const int code = run.Play([&] {
      DrawPicture();
      Melt(c.step);
      ExpectSmearBelow(c.lastSource, name.c_str());
    });
    EXPECT_EQ(code, 0) << name;
    std::vector<platform::Ticks> expected(c.passes, platform::kTicksPerVgaFrame);
    if (c.step > 0) expected.push_back(c.step * platform::kTicksPerMs);
    EXPECT_EQ(recorder.spans, expected) << name;
  }
}

// What the screen shows at each display frame of the melt: after the pass for row r, rows 0
// to r are the picture and every row below repeats row r.
class PassChecker : public platform::Sink {
 public:
  explicit PassChecker(int step) : step_(step) {}
  void TimePassing(platform::Ticks from, platform::Ticks to) override {
    if (to - from != platform::kTicksPerVgaFrame) return;
    const int r = 199 - step_ * passes++;
    for (std::size_t i = 0; i < kVisibleBytes; ++i) {
      const std::size_t y = i / kRow;
      const uint8_t expected = y <= static_cast<std::size_t>(r) ? Picture(i) : Picture(r * kRow + i % kRow);
      if (VideoMemory[i] != expected) {
        ADD_FAILURE() << "pass for row " << r << ": offset " << i;
        return;
      }
    }
  }
  int passes = 0;

 private:
  int step_;
};

TEST(Melt, EachPassReplicatesItsSourceRowFromThePictureAsItStood) {
  for (int step : {1, 5, 60}) {
    PassChecker checker(step);
    platform::Harness run;
    run.Watch(checker).PaceMelt();
    run.Play([&] {
      DrawPicture();
      Melt(static_cast<uint16_t>(step));
    });
    EXPECT_EQ(checker.passes, 198 / step + 1) << step;
  }
}

TEST(FillRows, PaintsTheVisibleRowsAfterAWaitEach) {
  test::Runtime rt;
  DrawPicture();
  std::vector<vga::PortWrite> log;
  vga::SetPortWriteLog(&log);
  FillRows(0x5C);
  vga::SetPortWriteLog(nullptr);
  EXPECT_TRUE(log.empty()) << "the DAC is not touched";
  EXPECT_EQ(rt.delays, std::vector<uint16_t>(200, 5));
  for (std::size_t i = 0; i < kVideoMemorySize; ++i) {
    ASSERT_EQ(VideoMemory[i], i < kVisibleBytes ? 0x5C : Picture(i)) << i;
  }
}

// Rows filled so far when each wait begins: the wait comes before its row.
class RowWatcher : public test::Runtime {
 public:
  explicit RowWatcher(uint8_t colour) : colour_(colour) {}
  void DelayCalled(uint16_t ms) override {
    test::Runtime::DelayCalled(ms);
    int rows = 0;
    while (rows < 200 && VideoMemory[rows * kRow] == colour_ && VideoMemory[rows * kRow + kRow - 1] == colour_) ++rows;
    rowsAtWait.push_back(rows);
    redAtWait.push_back(vga::DacLevels()[3 * colour_]);
  }
  std::vector<int> rowsAtWait;
  std::vector<uint8_t> redAtWait;

 private:
  uint8_t colour_;
};

TEST(Flash, TurnsTheEntryWhiteFillsTheScreenAndRampsItToBlack) {
  for (uint8_t colour : {0, 15}) {
    RowWatcher rt(colour);
    std::memset(VideoMemory, colour == 0 ? 0x20 : 0, kVideoMemorySize);  // no pixel of that colour yet
    for (int e = 0; e < 256; ++e) SetColor(static_cast<uint8_t>(e), 9, 9, 9);
    Flash(colour);
    ASSERT_EQ(rt.delays.size(), 264u);
    EXPECT_EQ(rt.delayedMs, 2280);
    for (int k = 0; k < 200; ++k) {
      ASSERT_EQ(rt.delays[k], 5);
      ASSERT_EQ(rt.rowsAtWait[k], k) << "wait " << k;
      // White from the start, before the fill reaches a row.
      ASSERT_EQ(rt.redAtWait[k], 63);
    }
    for (int k = 0; k < 64; ++k) {
      ASSERT_EQ(rt.delays[200 + k], 20);
      ASSERT_EQ(rt.redAtWait[200 + k], 63 - k) << "level " << k;
    }
    for (std::size_t i = 0; i < kVisibleBytes; ++i) ASSERT_EQ(VideoMemory[i], colour);
    for (std::size_t i = kVisibleBytes; i < kVideoMemorySize; ++i) ASSERT_NE(VideoMemory[i], colour);
    for (int e = 0; e < 256; ++e) {
      const uint8_t level = e == colour ? 0 : 9;
      for (int k = 0; k < 3; ++k) ASSERT_EQ(vga::DacLevels()[3 * e + k], level) << "entry " << e;
    }
  }
}

TEST(ClearBand, ClearsRowsThreeToTwentyFourOnly) {
  test::Runtime rt;
  DrawPicture();
  std::vector<vga::PortWrite> log;
  vga::SetPortWriteLog(&log);
  ClearBand();
  vga::SetPortWriteLog(nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(rt.delays.empty());
  for (std::size_t i = 0; i < kVideoMemorySize; ++i) {
    const std::size_t y = i / kRow;
    ASSERT_EQ(VideoMemory[i], (y >= 3 && y <= 24) ? 0 : Picture(i)) << i;
  }
}

}  // namespace
