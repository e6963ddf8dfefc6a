// Palette fades and grey ramps: the writes of each cycle, the end states one level short, the waits.
#include "gfx/fades.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gfx/palette.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

using Triple = std::array<uint8_t, 3>;

// Records every DAC write and where in it each Delay came, so writes can be told by cycle.
class Recorder : public test::Runtime {
 public:
  Recorder() { vga::SetPortWriteLog(&log); }
  ~Recorder() override { vga::SetPortWriteLog(nullptr); }
  void DelayCalled(uint16_t ms) override {
    test::Runtime::DelayCalled(ms);
    marks.push_back(log.size());
  }

  // The triples written to entry e after wait `after` (0: before the first wait) and before
  // the next one. Fails the test if the writes are not index-then-triple groups.
  std::vector<Triple> WritesTo(int e, std::size_t after) const {
    const std::size_t begin = after == 0 ? 0 : marks[after - 1];
    const std::size_t end = after < marks.size() ? marks[after] : log.size();
    std::vector<Triple> out;
    for (std::size_t i = begin; i < end; i += 4) {
      EXPECT_EQ(log[i].port, kDacWriteIndexPort) << "write " << i;
      for (int c = 1; c <= 3; ++c) EXPECT_EQ(log[i + c].port, kDacDataPort) << "write " << i + c;
      if (log[i].value == e) out.push_back({log[i + 1].value, log[i + 2].value, log[i + 3].value});
    }
    return out;
  }

  std::vector<vga::PortWrite> log;
  std::vector<std::size_t> marks;
};

Triple DacEntry(int e) {
  const uint8_t* p = vga::DacLevels() + 3 * e;
  return {p[0], p[1], p[2]};
}

// A DAC that is not black, so entries a fade leaves alone can be seen keeping their colour.
Triple Painted(int e) { return {static_cast<uint8_t>(e % 64), 33, static_cast<uint8_t>(63 - e % 64)}; }
void PaintDac() {
  for (int e = 0; e < 256; ++e) {
    const Triple t = Painted(e);
    SetColor(static_cast<uint8_t>(e), t[0], t[1], t[2]);
  }
}

struct Range {
  int first, last, writes;  // cycles first to last write the entry `writes` times each
};

struct FadeCase {
  int entry;
  Triple target;
  bool untouched;  // never written: keeps the colour the DAC had
  Triple afterIn, afterOut;
  std::vector<Range> writes;  // the same for both fades; no writes in other cycles
};

// One palette holds every case; the byte 70 makes the largest component, so 70 cycles.
const FadeCase kFadeCases[] = {
    {1, {63, 40, 0}, false, {62, 40, 0}, {1, 0, 0}, {{1, 39, 2}, {40, 62, 1}}},
    {2, {5, 5, 5}, false, {4, 4, 4}, {1, 1, 1}, {{1, 4, 3}}},
    {3, {0, 1, 0}, true, {}, {}, {}},
    {4, {2, 0, 0}, false, {1, 0, 0}, {1, 0, 0}, {{1, 1, 1}}},
    {5, {10, 63, 10}, false, {10, 62, 10}, {0, 1, 0}, {{1, 9, 3}, {10, 62, 1}}},
    {6, {63, 63, 63}, false, {62, 62, 62}, {1, 1, 1}, {{1, 62, 3}}},
    {7, {1, 1, 1}, true, {}, {}, {}},
    // Above 63: counted to the full byte, shown as its low six bits.
    {8, {70, 3, 0}, false, {69 & 63, 3, 0}, {1, 0, 0}, {{1, 2, 2}, {3, 69, 1}}},
    {200, {0, 0, 0}, true, {}, {}, {}},
};
constexpr int kCases = 70;

void LoadCasePalette() {
  std::memset(LoadedPalette, 0, sizeof LoadedPalette);
  for (const auto& c : kFadeCases) std::memcpy(LoadedPalette + 3 * c.entry, c.target.data(), 3);
}

int ExpectedWrites(const FadeCase& c, int cycle) {
  for (const Range& r : c.writes) {
    if (cycle >= r.first && cycle <= r.last) return r.writes;
  }
  return 0;
}

void CheckFade(bool in, uint16_t stepMs) {
  Recorder rt;
  LoadCasePalette();
  PaintDac();
  rt.log.clear();
  uint8_t before[768];
  std::memcpy(before, LoadedPalette, sizeof before);
  in ? FadeIn(stepMs) : FadeOut(stepMs);
  const char* name = in ? "FadeIn" : "FadeOut";

  ASSERT_EQ(rt.delays.size(), static_cast<std::size_t>(kCases)) << name << ": one wait per cycle";
  EXPECT_EQ(rt.delayedMs, kCases * stepMs) << name;
  EXPECT_EQ(std::memcmp(before, LoadedPalette, sizeof before), 0) << name << " changed LoadedPalette";
  for (int e = 0; e < 256; ++e) EXPECT_TRUE(rt.WritesTo(e, 0).empty()) << name << ": written before the first wait";
  EXPECT_TRUE(rt.WritesTo(8, kCases).empty()) << name << ": the last cycle only waits";

  for (const auto& c : kFadeCases) {
    for (int cycle = 1; cycle <= kCases; ++cycle) {
      const auto writes = rt.WritesTo(c.entry, static_cast<std::size_t>(cycle));
      ASSERT_EQ(writes.size(), static_cast<std::size_t>(ExpectedWrites(c, cycle)))
          << name << " entry " << c.entry << " cycle " << cycle;
      // Within a cycle the repeated writes are identical: the working level after the step.
      for (const Triple& w : writes) {
        for (int k = 0; k < 3; ++k) {
          const int level = in ? std::min(cycle, int{c.target[k]}) : std::max(c.target[k] - cycle, 0);
          ASSERT_EQ(w[k], level) << name << " entry " << c.entry << " cycle " << cycle;
        }
      }
    }
    const Triple expected = c.untouched ? Painted(c.entry) : (in ? c.afterIn : c.afterOut);
    EXPECT_EQ(DacEntry(c.entry), expected) << name << " entry " << c.entry;
  }
  // Every entry not in the palette has a target of black and keeps its colour.
  EXPECT_EQ(DacEntry(100), Painted(100)) << name;
}

TEST(Fades, FadeInWritesEachEntryOncePerComponentStillRisingAndStopsOneShort) {
  CheckFade(true, 30);
  CheckFade(true, 0);
}

TEST(Fades, FadeOutCountsDownFromLoadedPaletteAndNeverWritesBlack) {
  CheckFade(false, 30);
  CheckFade(false, 0);
}

TEST(Fades, AllZeroPaletteRunsOneCycleThatOnlyWaits) {
  for (bool in : {true, false}) {
    Recorder rt;
    std::memset(LoadedPalette, 0, sizeof LoadedPalette);
    PaintDac();
    rt.log.clear();
    in ? FadeIn(30) : FadeOut(30);
    EXPECT_EQ(rt.delays, std::vector<uint16_t>{30}) << in;
    EXPECT_TRUE(rt.log.empty()) << in;
  }
}

TEST(Fades, FadeOutAfterFadeInStartsFromLoadedPaletteNotTheDac) {
  Recorder rt;
  LoadCasePalette();
  BlackPalette();
  FadeIn(30);
  const std::size_t cycle1 = rt.marks.size() + 1;
  FadeOut(30);
  // The components FadeIn left one short keep their level; the others drop by one.
  EXPECT_EQ(rt.WritesTo(1, cycle1), (std::vector<Triple>{{62, 39, 0}, {62, 39, 0}}));
  EXPECT_EQ(rt.WritesTo(5, cycle1), (std::vector<Triple>(3, Triple{9, 62, 9})));
  EXPECT_EQ(rt.WritesTo(4, cycle1), (std::vector<Triple>{{1, 0, 0}}));
}

TEST(GreyRamp, WritesEveryLevelFromFirstToLastEachFollowedByItsWait) {
  const struct {
    uint8_t index, from, to;
    uint16_t stepMs;
  } cases[] = {
      {15, 63, 0, 20}, {1, 63, 40, 20}, {0, 0, 40, 20}, {13, 0, 13, 30}, {0, 40, 0, 20}, {255, 7, 7, 10},
  };
  for (const auto& c : cases) {
    Recorder rt;
    PaintDac();
    rt.log.clear();
    GreyRamp(c.index, c.from, c.to, c.stepMs);
    const int levels = std::abs(c.to - c.from) + 1;
    ASSERT_EQ(rt.delays, std::vector<uint16_t>(levels, c.stepMs)) << int(c.index);
    ASSERT_EQ(rt.log.size(), 4u * levels);
    const int direction = c.from <= c.to ? 1 : -1;
    for (int k = 0; k < levels; ++k) {
      // Level k is written right after wait k (the first with no wait before it).
      const auto writes = rt.WritesTo(c.index, static_cast<std::size_t>(k));
      const uint8_t v = static_cast<uint8_t>(c.from + direction * k);
      ASSERT_EQ(writes, (std::vector<Triple>{{v, v, v}})) << int(c.index) << " level " << k;
    }
    for (int e = 0; e < 256; ++e) {
      const Triple expected = e == c.index ? Triple{c.to, c.to, c.to} : Painted(e);
      ASSERT_EQ(DacEntry(e), expected) << "entry " << e;
    }
  }
}

}  // namespace
