// The window's `I` overlay: display memory shown whole, the line of what the mouse points at,
// and the DAC's swatches drawn over the picture.
#include "platform/window/inspect_view.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/screen_picture.h"
#include "platform/vga.h"

namespace {

using platform::windowing::Inspect;
using platform::windowing::Offscreen;

// Display memory where every byte differs from its neighbours (byte a is (a * 7 + a / 256) & 255),
// and a DAC whose entry i is (i & 63, 63 - (i & 63), i >> 2).
struct Memory {
  std::unique_ptr<vga::Snapshot> frame = std::make_unique<vga::Snapshot>();
  Offscreen offscreen{};

  static uint8_t Byte(size_t address) { return static_cast<uint8_t>(address * 7 + address / 256); }

  Memory() {
    frame->mode = vga::kModeGraphics;
    for (size_t a = 0; a < kVisibleBytes; ++a) frame->pixels[a] = Byte(a);
    for (size_t a = 0; a < offscreen.size(); ++a) offscreen[a] = Byte(kVisibleBytes + a);
    for (size_t i = 0; i < 256; ++i) {
      frame->dac[i * 3] = static_cast<uint8_t>(i & 63);
      frame->dac[i * 3 + 1] = static_cast<uint8_t>(63 - (i & 63));
      frame->dac[i * 3 + 2] = static_cast<uint8_t>(i >> 2);
    }
  }
};

TEST(InspectView, TheMemoryViewShowsEveryByteOfDisplayMemoryThroughTheDac) {
  const Memory memory;
  platform::ScreenPicture picture;
  platform::windowing::MemoryPicture(*memory.frame, memory.offscreen, picture);
  // 320 bytes a row as mode 13h lays them out, from address 0: the rows the picture shows, then
  // the 1,536 bytes past the visible screen on rows 200 to 204.
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 205);
  ASSERT_EQ(picture.indices.size(), 320u * 205u);
  for (size_t a = 0; a < kVideoMemorySize; ++a) {
    ASSERT_EQ(picture.indices[a], Memory::Byte(a)) << "address " << a;
  }
  for (size_t a = kVideoMemorySize; a < picture.indices.size(); ++a) ASSERT_EQ(picture.indices[a], 0) << a;
  EXPECT_EQ(picture.colourCount, 256);
  for (size_t i = 0; i < 256; ++i) {
    const platform::Rgb c = picture.colours[i];
    EXPECT_EQ(c.r, vga::LevelTo8Bit(memory.frame->dac[i * 3])) << i;
    EXPECT_EQ(c.g, vga::LevelTo8Bit(memory.frame->dac[i * 3 + 1])) << i;
    EXPECT_EQ(c.b, vga::LevelTo8Bit(memory.frame->dac[i * 3 + 2])) << i;
  }
}

TEST(InspectView, TheLineSaysWhatTheMousePointsAt) {
  const Memory memory;
  const struct {
    Inspect mode;
    bool pointing;
    int x;
    int y;
    std::string line;
  } cases[] = {
      {Inspect::kDac, false, 0, 0, "the DAC: point at a swatch or the picture\r\n"},
      // The picture: byte 10 * 320 + 3 = 3203 is (3203 * 7 + 12) & 255 = 161.
      {Inspect::kDac, true, 3, 10, "x 3 y 10: index 161, red 33 green 30 blue 40\r\n"},
      // The swatches' corner, and the last swatch.
      {Inspect::kDac, true, 224, 104, "swatch 0: red 0 green 63 blue 0\r\n"},
      {Inspect::kDac, true, 319, 199, "swatch 255: red 63 green 0 blue 63\r\n"},
      // The memory view's first byte, its last visible one, the first and the last past the screen.
      {Inspect::kMemory, true, 0, 0, "A000:0000: index 0, red 0 green 63 blue 0\r\n"},
      {Inspect::kMemory, true, 319, 199, "A000:F9FF: index 242, red 50 green 13 blue 60\r\n"},
      {Inspect::kMemory, true, 0, 200, "A000:FA00 (past the screen): index 250, red 58 green 5 blue 62\r\n"},
      {Inspect::kMemory, true, 255, 204, "A000:FFFF (past the screen): index 248, red 56 green 7 blue 62\r\n"},
      {Inspect::kMemory, true, 256, 204, "past the end of display memory\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::windowing::InspectLine(c.mode, *memory.frame, memory.offscreen, c.pointing, c.x, c.y), c.line)
        << "at " << c.x << "," << c.y;
  }
  // The text screen has no pixels to point at.
  Memory text;
  text.frame->mode = 3;
  EXPECT_EQ(platform::windowing::InspectLine(Inspect::kDac, *text.frame, text.offscreen, true, 3, 10), "");
}

TEST(InspectView, TheSwatchesShowEachEntryAndTheLitOneAlone) {
  const Memory memory;
  auto out = std::make_unique<vga::Snapshot>();
  platform::windowing::DrawSwatches(*memory.frame, 37, *out);
  // Each swatch's inside (its last row and column are the grid) is its own index.
  for (int i = 0; i < 256; ++i) {
    const int left = platform::windowing::kSwatchX + i % 16 * platform::windowing::kSwatch;
    const int top = platform::windowing::kSwatchY + i / 16 * platform::windowing::kSwatch;
    EXPECT_EQ(out->pixels[static_cast<size_t>(top) * kScreenWidth + left], i);
    EXPECT_EQ(platform::windowing::SwatchAt(left, top), i);
  }
  // Left of the swatches the picture stays; the lit entry keeps its colour, the others dim to a
  // quarter.
  EXPECT_EQ(out->pixels[3203], memory.frame->pixels[3203]);
  EXPECT_EQ(platform::windowing::SwatchAt(platform::windowing::kSwatchX - 1, 199), -1);
  for (size_t i = 0; i < 256; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const uint8_t level = memory.frame->dac[i * 3 + c];
      EXPECT_EQ(out->dac[i * 3 + c], i == 37 ? level : level / 4) << i;
    }
  }
}

}  // namespace
