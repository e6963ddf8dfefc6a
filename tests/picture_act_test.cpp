// The picture act against its timeline: the waits, the DAC at the holds, the end state, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "gfx/palette.h"
#include "intro/acts.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Triple = std::array<uint8_t, 3>;

constexpr std::size_t kRow = 320;

// Picture n, pixel i: every colour 0 to 255 appears, rows differ from each other.
uint8_t Pixel(int n, std::size_t i) {
  const std::size_t x = i % kRow, y = i / kRow;
  return static_cast<uint8_t>(x + 17 * y + 91 * n);
}

// Literal pixels, with the one colour that needs a run (FEh) written as FE 01 FE.
Bytes Encode(int n) {
  Bytes file;
  for (std::size_t i = 0; i < kVisibleBytes; ++i) {
    const uint8_t p = Pixel(n, i);
    if (p == 0xFE)
      file.insert(file.end(), {0xFE, 0x01, 0xFE});
    else
      file.push_back(p);
  }
  return file;
}

// A palette whose highest byte is highest (none above it, that one at entries 9 and 77).
Bytes PaletteWithHighest(uint8_t highest) {
  Bytes p(768);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = highest == 0 ? 0 : static_cast<uint8_t>((i * 29) % highest);
  p[3 * 9] = p[3 * 77 + 2] = highest;
  return p;
}

// The data files of the act; drop or spoil one by name.
struct DataSet {
  explicit DataSet(uint8_t highest = 63) {
    dir.Write("data.000", PaletteWithHighest(highest));
    for (int n = 1; n <= 3; ++n) dir.Write("data.00" + std::to_string(n), Encode(n));
  }
  test::ScratchDir dir;
};

// The DAC at the moment each wait of a given length begins.
class HoldWatcher : public test::Runtime {
 public:
  explicit HoldWatcher(int dataDir) : test::Runtime(dataDir) {}
  void DelayCalled(uint16_t ms) override {
    test::Runtime::DelayCalled(ms);
    if (ms >= 100) {
      const uint8_t* dac = vga::DacLevels();
      holds[ms].emplace_back(dac, dac + 768);
    }
  }
  std::map<uint16_t, std::vector<Bytes>> holds;
};

Triple At(const Bytes& dac, int e) { return {dac[3 * e], dac[3 * e + 1], dac[3 * e + 2]}; }
Triple Grey(uint8_t v) { return {v, v, v}; }
constexpr Triple kRed{63, 0, 0};

// The act's waits in order, from its table: L fade cycles of 30 ms, ramps of 20 and 30 ms.
std::vector<uint16_t> TimelineWaits(int cycles) {
  std::vector<uint16_t> w;
  auto add = [&](int count, uint16_t ms) { w.insert(w.end(), count, ms); };
  add(cycles, 30);                         // FadeIn(30)
  add(1, 4000);                            // picture 1 held
  add(cycles, 30);                         // FadeOut(30)
  add(15 * 24, 20);                        // GreyRamp(a, 63, 40, 20), a = 1 to 15
  add(1, 4000);                            // held
  add(41, 20);                             // GreyRamp(0, 0, 40, 20)
  add(13 * 14, 30);                        // GreyRamp(a, 0, 13, 30), a = 1 to 13
  add(1, 500);                             // held
  add(41, 20);                             // GreyRamp(0, 40, 0, 20)
  w.insert(w.end(), {100, 100, 2000, 1});  // the three reds, then Melt(1)
  return w;
}

TEST(PictureAct, WaitsAddUpTo25001PlusSixtyTimesTheHighestPaletteByte) {
  const struct {
    uint8_t highest;
    int cycles;
    int64_t totalMs;
  } cases[] = {
      {63, 63, 28781}, {20, 20, 26201}, {0, 1, 25061},  // an all-zero palette still fades one cycle each way
  };
  for (const auto& c : cases) {
    DataSet data(c.highest);
    test::Runtime rt(data.dir.fd());
    SetVideoMode(vga::kModeGraphics);
    ASSERT_EQ(rt.Call(PictureAct), -1) << int(c.highest);
    EXPECT_EQ(rt.delayedMs, c.totalMs) << int(c.highest);
    EXPECT_EQ(rt.delays, TimelineWaits(c.cycles)) << int(c.highest);
    EXPECT_TRUE(rt.output().empty());
  }
}

TEST(PictureAct, HoldsShowTheTimelinesColoursAndTheEndStateIsHandedOn) {
  DataSet data;
  HoldWatcher rt(data.dir.fd());
  SetVideoMode(vga::kModeGraphics);
  ASSERT_EQ(rt.Call(PictureAct), -1);
  const Bytes palette = PaletteWithHighest(63);

  // Step 5: picture 1 faded in, every entry one level short on its largest component.
  ASSERT_EQ(rt.holds[4000].size(), 2u);
  const Bytes& fadedIn = rt.holds[4000][0];
  EXPECT_EQ(At(fadedIn, 9)[0], 62);
  EXPECT_EQ(At(fadedIn, 77)[2], 62);

  // Step 10: colours 1 to 15 all grey 40 on black; 16 to 255 black.
  const Bytes& greyShape = rt.holds[4000][1];
  EXPECT_EQ(At(greyShape, 0), Grey(0));
  for (int e = 1; e <= 15; ++e) EXPECT_EQ(At(greyShape, e), Grey(40)) << e;
  for (int e = 16; e < 256; ++e) ASSERT_EQ(At(greyShape, e), Grey(0)) << e;

  // Step 14: picture 3 in grey 13, colours 14 and 15 and the background at grey 40.
  ASSERT_EQ(rt.holds[500].size(), 1u);
  const Bytes& darkGrey = rt.holds[500][0];
  for (int e : {0, 14, 15}) EXPECT_EQ(At(darkGrey, e), Grey(40)) << e;
  for (int e = 1; e <= 13; ++e) EXPECT_EQ(At(darkGrey, e), Grey(13)) << e;
  for (int e = 16; e < 256; ++e) ASSERT_EQ(At(darkGrey, e), Grey(0)) << e;

  // Step 16: the reds come one after the other, 100 ms apart; 11 stays grey.
  ASSERT_EQ(rt.holds[100].size(), 2u);
  EXPECT_EQ(At(rt.holds[100][0], 10), kRed);
  EXPECT_EQ(At(rt.holds[100][0], 12), Grey(13));
  EXPECT_EQ(At(rt.holds[100][1], 12), kRed);
  EXPECT_EQ(At(rt.holds[100][1], 13), Grey(13));

  // The state handed to the next act.
  for (int e = 0; e < 256; ++e) {
    Triple expected = Grey(0);
    if ((e >= 1 && e <= 9) || e == 11) expected = Grey(13);
    if (e == 10 || e == 12 || e == 13) expected = kRed;
    if (e == 14 || e == 15) expected = Grey(40);
    ASSERT_EQ(At(Bytes(vga::DacLevels(), vga::DacLevels() + 768), e), expected) << "entry " << e;
  }
  for (std::size_t i = 0; i < kRow; ++i) ASSERT_EQ(VideoMemory[i], Pixel(3, i)) << "row 0";
  for (std::size_t i = kRow; i < kVisibleBytes; ++i) ASSERT_EQ(VideoMemory[i], Pixel(3, kRow + i % kRow)) << i;
  EXPECT_EQ(std::memcmp(LoadedPalette, palette.data(), 768), 0);
}

// Each failure with the waits made before it and what the screen shows.
TEST(PictureAct, AFailedFileStopsTheActAtItsStep) {
  enum Shown { kNothing, kPicture1 };
  const struct {
    const char* what;
    const char* file;
    Bytes content;  // empty: the file is removed
    bool readOnly;
    int code;
    int64_t waitedMs;
    Shown screen;
  } cases[] = {
      {"missing palette", "data.000", {}, false, 2, 0, kNothing},
      {"767-byte palette", "data.000", Bytes(767, 63), false, 100, 0, kNothing},
      {"read-only palette", "data.000", PaletteWithHighest(63), true, 5, 0, kNothing},
      {"read-only picture 1", "data.001", Encode(1), true, 5, 0, kNothing},
      {"missing picture 2", "data.002", {}, false, 2, 30 * 63 + 4000 + 30 * 63, kPicture1},
  };
  for (const auto& c : cases) {
    DataSet data;
    const auto path = data.dir.path() / c.file;
    std::filesystem::remove(path);
    if (!c.content.empty()) data.dir.Write(c.file, c.content);
    if (c.readOnly) chmod(path.c_str(), 0444);

    test::Runtime rt(data.dir.fd());
    SetVideoMode(vga::kModeGraphics);
    std::vector<vga::PortWrite> log;
    vga::SetPortWriteLog(&log);
    EXPECT_EQ(rt.Call(PictureAct), c.code) << c.what;
    vga::SetPortWriteLog(nullptr);
    EXPECT_EQ(
        rt.output().rfind("Runtime error " + std::string(c.code < 10 ? "00" : "") + std::to_string(c.code) + " at ", 0),
        0u)
        << c.what << ": " << rt.output();
    EXPECT_EQ(rt.delayedMs, c.waitedMs) << c.what;
    EXPECT_EQ(vga::Mode(), vga::kModeGraphics) << c.what;
    if (c.screen == kNothing) {
      for (std::size_t i = 0; i < kVideoMemorySize; ++i) ASSERT_EQ(VideoMemory[i], 0) << c.what;
    } else {
      for (std::size_t i = 0; i < kVisibleBytes; ++i) ASSERT_EQ(VideoMemory[i], Pixel(1, i)) << c.what;
    }
    if (c.file == std::string("data.000")) {
      EXPECT_TRUE(log.empty()) << c.what << ": the DAC is not touched";
      for (int i = 0; i < 768; ++i) ASSERT_EQ(vga::DacLevels()[i], 0) << c.what;
    }
  }
}

}  // namespace
