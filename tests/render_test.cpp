// The tools' building blocks: times and rates, scaling, the console font and the text screen.
#include "lib/screen/render.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/run/timing.h"
#include "lib/screen/console_font.h"
#include "lib/screen/image.h"
#include "platform/cp437.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

using platform::kTicksPerSecond;

TEST(ToolTime, ParsesSecondsAndMinutesToTheTick) {
  const struct {
    const char* text;
    platform::Ticks ticks;
  } good[] = {
      {"0", 0},
      {"12", 12 * kTicksPerSecond},
      {"12.5", 12 * kTicksPerSecond + kTicksPerSecond / 2},
      {"0.001", platform::kTicksPerMs},
      {"1:02.250", 62 * kTicksPerSecond + 250 * platform::kTicksPerMs},
      {"1:02:03.5", 3723 * kTicksPerSecond + kTicksPerSecond / 2},
      // 1/70.086 s written to the nanosecond lands on the refresh's own tick.
      {"0.014268123", platform::kTicksPerVgaFrame},
  };
  for (const auto& c : good) {
    const auto t = tool::ParseTime(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(*t, c.ticks) << c.text;
  }
  for (const char* bad : {"", "-1", "1:60", "1:2:3:4", "1.", ".5", "1:", "abc", "1e3", "1:02.5:3"}) {
    EXPECT_FALSE(tool::ParseTime(bad)) << bad;
  }
  EXPECT_EQ(tool::FormatTime(62 * kTicksPerSecond + 250 * platform::kTicksPerMs), "1:02.250");
  EXPECT_EQ(tool::FormatTime(3723 * kTicksPerSecond), "1:02:03.000");
}

TEST(ToolTime, FramesFallOnTheirTicksAtAnyRate) {
  // The VGA rate puts frame k exactly on refresh k.
  for (int64_t k : {0, 1, 70, 7718}) {
    EXPECT_EQ(tool::FrameTicks(k, tool::kVgaRate), k * platform::kTicksPerVgaFrame);
    EXPECT_EQ(tool::FirstFrameAtOrAfter(k * platform::kTicksPerVgaFrame, tool::kVgaRate), k);
    EXPECT_EQ(tool::FirstFrameAtOrAfter(k * platform::kTicksPerVgaFrame + 1, tool::kVgaRate), k + 1);
  }
  // 4 s to 5 s holds refreshes 281 to 350.
  EXPECT_EQ(tool::FirstFrameAtOrAfter(4 * kTicksPerSecond, tool::kVgaRate), 281);
  EXPECT_EQ(tool::FirstFrameAtOrAfter(5 * kTicksPerSecond, tool::kVgaRate), 351);
  const tool::Rate thirty{30, 1};
  EXPECT_EQ(tool::FrameTicks(1, thirty), kTicksPerSecond / 30);  // 4,195,833.33 falls in tick 4,195,833
  EXPECT_EQ(tool::FirstFrameAtOrAfter(kTicksPerSecond / 30 + 1, thirty), 2);
  EXPECT_EQ(tool::FrameTicks(30, thirty), kTicksPerSecond);
}

TEST(ToolTime, RatesAndSizes) {
  const struct {
    const char* text;
    int64_t num, den;
  } good[] = {
      {"30", 30, 1}, {"60000/1001", 60000, 1001}, {"29.97", 2997, 100}, {"125875/1796", 125875, 1796}, {"50/2", 25, 1}};
  for (const auto& c : good) {
    const auto r = tool::ParseRate(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->num, c.num) << c.text;
    EXPECT_EQ(r->den, c.den) << c.text;
  }
  for (const char* bad : {"0", "-5", "1/0", "abc", "30fps", "0.0", ""}) EXPECT_FALSE(tool::ParseRate(bad)) << bad;
  int w = 0, h = 0;
  EXPECT_TRUE(tool::ParseSize("1280x960", w, h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  for (const char* bad : {"1280", "0x10", "10x", "x10", "99999x10", "12x12x"})
    EXPECT_FALSE(tool::ParseSize(bad, w, h)) << bad;
  // Every size is marked to show at 4:3.
  const struct {
    int w, h, ax, ay;
  } aspects[] = {{320, 200, 5, 6}, {1600, 1200, 1, 1}, {640, 400, 5, 6}, {1920, 1080, 3, 4}, {640, 480, 1, 1}};
  for (const auto& c : aspects) {
    int ax = 0, ay = 0;
    tool::PixelAspectFor(c.w, c.h, ax, ay);
    EXPECT_EQ(ax, c.ax) << c.w << "x" << c.h;
    EXPECT_EQ(ay, c.ay) << c.w << "x" << c.h;
  }
}

tool::Image Indexed(int w, int h, const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette) {
  tool::Image image;
  image.width = w;
  image.height = h;
  image.pixels = pixels;
  image.palette = palette;
  return image;
}

TEST(AreaScaler, WholeFactorsReplicateEveryPixel) {
  std::vector<uint8_t> pixels(kVisibleBytes);
  std::vector<uint8_t> palette(768);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 320);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(255 - i);
  const tool::Image source = Indexed(320, 200, pixels, palette);
  tool::AreaScaler scaler(320, 200, 1600, 1200);
  ASSERT_TRUE(scaler.wholeFactors());
  std::vector<uint8_t> rgb(1600 * 1200 * 3);
  scaler.ToRgb(source, rgb.data());
  const tool::Image indexed = tool::ScaleIndexed(source, 5, 6);
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const uint8_t index = pixels[static_cast<std::size_t>(y / 6 * 320 + x / 5)];
      const std::size_t at = static_cast<std::size_t>(y) * 1600 + static_cast<std::size_t>(x);
      ASSERT_EQ(indexed.pixels[at], index) << x << "," << y;
      ASSERT_EQ(0, std::memcmp(&rgb[at * 3], &palette[index * 3u], 3)) << x << "," << y;
    }
  }
}

TEST(AreaScaler, OtherSizesBlendOnlyAtEdgesAndKeepTheMean) {
  // Black then white, 2 pixels to 5: each output pixel covers 0.4 of a source pixel, so only
  // the middle one straddles the edge, half and half.
  const tool::Image edge = Indexed(2, 1, {0, 1}, {0, 0, 0, 255, 255, 255});
  tool::AreaScaler up(2, 1, 5, 1);
  EXPECT_FALSE(up.wholeFactors());
  uint8_t out[15];
  up.ToRgb(edge, out);
  const uint8_t expected[5] = {0, 0, 128, 255, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i * 3], expected[i]) << i;
  // A 4x4 checkerboard halved averages each 2x2 block; to 3x3 the corners stay pure.
  std::vector<uint8_t> checker(16);
  for (int i = 0; i < 16; ++i) checker[static_cast<std::size_t>(i)] = static_cast<uint8_t>((i % 4 + i / 4) % 2);
  const tool::Image board = Indexed(4, 4, checker, {0, 0, 0, 200, 200, 200});
  uint8_t half[2 * 2 * 3];
  tool::AreaScaler(4, 4, 2, 2).ToRgb(board, half);
  for (uint8_t v : half) EXPECT_EQ(v, 100);
  uint8_t third[3 * 3 * 3];
  tool::AreaScaler(4, 4, 3, 3).ToRgb(board, third);
  // The corner covers source [0, 4/3) both ways: weights 1 and 1/3, so (2 x 1/3 x 200) / (16/9) = 75;
  // the centre covers [4/3, 8/3): two black and two grey halves, 100.
  EXPECT_EQ(third[0], 75);
  EXPECT_EQ(third[4 * 3], 100);
}

TEST(AreaScaler, APlaneMadeInPartsIsThePlaneMadeWhole) {
  // Whole factors, and the upload's picture (9 across, 10.8 down) and its chroma, cut at rows
  // inside one source row, at its edge and at the ends: each part writes its rows alone.
  std::vector<uint8_t> source(320 * 200);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + i / 320 * 11);
  const struct {
    int width, height;
    std::vector<int> cuts;
  } cases[] = {
      {1600, 1200, {0, 7, 600, 1199, 1200}}, {2880, 2160, {0, 1, 11, 1080, 2159, 2160}}, {1440, 1080, {0, 540, 1080}}};
  for (const auto& [width, height, cuts] : cases) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const tool::AreaScaler scaler(320, 200, width, height);
    const std::ptrdiff_t stride = width + 3;
    std::vector<uint8_t> whole(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0xAA);
    std::vector<uint8_t> parts(whole.size(), 0xAA);
    std::vector<uint32_t> scratch;
    scaler.ToPlane(source.data(), whole.data(), stride, 0, height, scratch);
    for (std::size_t i = 1; i < cuts.size(); ++i)
      scaler.ToPlane(source.data(), parts.data(), stride, cuts[i - 1], cuts[i], scratch);
    EXPECT_TRUE(parts == whole);
    // The bytes past each row are the caller's.
    for (int y = 0; y < height; ++y) ASSERT_EQ(parts[static_cast<std::size_t>(y * stride + width)], 0xAA) << y;
  }
}

// Each output pixel straight from its definition: the source it covers, weighted by the
// overlap both ways, rounded to the nearest level. Output pixel i of length L covers [i * S,
// (i + 1) * S) in units where source pixel j covers [j * L, (j + 1) * L).
uint8_t AreaMean(const std::vector<uint8_t>& plane, int sourceWidth, int sourceHeight, int width, int height, int x,
                 int y) {
  const auto overlap = [](int64_t i, int64_t s, int64_t l, int64_t j) {
    return std::max<int64_t>(0, std::min((i + 1) * s, (j + 1) * l) - std::max(i * s, j * l));
  };
  uint64_t sum = 0;
  for (int j = 0; j < sourceHeight; ++j) {
    const int64_t wy = overlap(y, sourceHeight, height, j);
    if (wy == 0) continue;
    for (int k = 0; k < sourceWidth; ++k) {
      const int64_t wx = overlap(x, sourceWidth, width, k);
      sum += static_cast<uint64_t>(wx * wy) * plane[static_cast<std::size_t>(j * sourceWidth + k)];
    }
  }
  const uint64_t total = static_cast<uint64_t>(sourceWidth) * static_cast<uint64_t>(sourceHeight);
  return static_cast<uint8_t>((sum + total / 2) / total);
}

TEST(AreaScaler, EveryShapeIsTheAreaMeanOfWhatEachPixelCovers) {
  // Enlarged, reduced to a few pixels, and the thin frames, where one row or column of the
  // output takes a hundred of the source and the next shares the one on their edge.
  const int sourceWidth = 320;
  const int sourceHeight = 200;
  std::vector<uint8_t> pixels(static_cast<std::size_t>(sourceWidth * sourceHeight));
  uint32_t seed = 12345;
  for (uint8_t& p : pixels) p = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  std::vector<uint8_t> palette(768);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 89 % 251);
  const tool::Image source = Indexed(sourceWidth, sourceHeight, pixels, palette);
  std::vector<uint8_t> reds(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) reds[i] = palette[pixels[i] * 3u];
  const struct { int width, height; } shapes[] = {{640, 480}, {333, 199}, {7, 3}, {2, 640}, {960, 2}, {3, 1}};
  for (const auto& [width, height] : shapes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const tool::AreaScaler scaler(sourceWidth, sourceHeight, width, height);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    scaler.ToRgb(source, rgb.data());
    std::vector<uint8_t> plane(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::vector<uint32_t> scratch;
    scaler.ToPlane(reds.data(), plane.data(), width, 0, height, scratch);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t expected = AreaMean(reds, sourceWidth, sourceHeight, width, height, x, y);
        const std::size_t at =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
        ASSERT_EQ(rgb[at * 3], expected) << x << "," << y;
        ASSERT_EQ(plane[at], expected) << x << "," << y;
      }
    }
  }
}

// A PSF 1 font with a unicode table: glyph g is filled with the byte g, and maps to U+0100 + g,
// glyph 65 also to 'A', glyph 1 to U+FFFD (the fallback).
std::vector<uint8_t> MakePsf1(int height = 16) {
  std::vector<uint8_t> b = {0x36, 0x04, 0x02, static_cast<uint8_t>(height)};
  for (int g = 0; g < 256; ++g) b.insert(b.end(), static_cast<std::size_t>(height), static_cast<uint8_t>(g));
  for (int g = 0; g < 256; ++g) {
    const auto put16 = [&b](int v) {
      b.push_back(static_cast<uint8_t>(v & 0xFF));
      b.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(0x100 + g);
    if (g == 65) put16('A');
    if (g == 1) put16(0xFFFD);
    if (g == 2) {
      put16(0xFFFE);  // a sequence, which the text screen never needs
      put16('B');
      put16(0x301);
    }
    put16(0xFFFF);
  }
  return b;
}

std::vector<uint8_t> MakePsf2() {
  std::vector<uint8_t> b;
  const auto put32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(0x864AB572u);
  put32(0);
  put32(32);  // header size
  put32(1);   // has a unicode table
  put32(3);   // glyphs
  put32(16);  // bytes a glyph
  put32(16);  // height
  put32(8);   // width
  for (int g = 0; g < 3; ++g) b.insert(b.end(), 16, static_cast<uint8_t>(0x10 + g));
  const char* table[] = {"?", "\xC3\xA4", "\xCF\x86"};  // ?, ä, φ
  for (const char* entry : table) {
    b.insert(b.end(), entry, entry + std::strlen(entry));
    b.push_back(0xFF);
  }
  return b;
}

std::string WriteGzip(const test::ScratchDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = (dir.path() / name).string();
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
  return path;
}

TEST(ToolFont, ReadsPsf1AndPsf2WithTheirUnicodeTables) {
  test::ScratchDir dir;
  std::string error;
  const auto one = tool::LoadConsoleFont(WriteGzip(dir, "one.psf.gz", MakePsf1()), error);
  ASSERT_TRUE(one) << error;
  EXPECT_EQ(one->Glyph('A')[0], 65);
  EXPECT_EQ(one->Glyph(0x100 + 200)[15], 200);
  EXPECT_EQ(one->Glyph(U'\u4E00')[0], 1) << "a missing character takes the replacement glyph";
  EXPECT_EQ(one->Glyph('B')[0], 1) << "a sequence entry is not a mapping of its first character";
  // Completed for the text screen: characters the font lacks come from a second font, the
  // pointers from their look-alikes, and the block elements are drawn.
  auto complete = *one;
  const auto second = tool::LoadConsoleFont(dir.Write("second.psf", MakePsf2()).string(), error);
  ASSERT_TRUE(second) << error;
  tool::CompleteForCodePage437(complete, &*second);
  EXPECT_EQ(complete.Glyph(U'ä')[0], 0x11) << "from the second font";
  EXPECT_EQ(complete.Glyph('A')[0], 65) << "the first font keeps its own";
  EXPECT_EQ(complete.Glyph(U'\u2580')[0], 0xFF) << "upper half block";
  EXPECT_EQ(complete.Glyph(U'\u2580')[8], 0x00);
  EXPECT_EQ(complete.Glyph(U'\u2590')[3], 0x0F) << "right half block";
  // An unpacked file loads as well.
  const auto plain = tool::LoadConsoleFont(dir.Write("two.psf", MakePsf2()).string(), error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->Glyph(U'ä')[0], 0x11);
  EXPECT_EQ(plain->Glyph(U'φ')[0], 0x12);
  EXPECT_EQ(plain->Glyph(U'x')[0], 0x10);
  // Fonts the text screen cannot use say why.
  EXPECT_FALSE(tool::LoadConsoleFont(WriteGzip(dir, "tall.psf.gz", MakePsf1(14)), error));
  EXPECT_NE(error.find("8x16"), std::string::npos) << error;
  auto cut = MakePsf1();
  cut.resize(1000);
  EXPECT_FALSE(tool::LoadConsoleFont(dir.Write("cut.psf", cut).string(), error));
  EXPECT_NE(error.find("past the end"), std::string::npos) << error;
  EXPECT_FALSE(tool::LoadConsoleFont(dir.Write("junk.psf", {1, 2, 3, 4, 5}).string(), error));
  EXPECT_FALSE(tool::LoadConsoleFont((dir.path() / "missing.psf").string(), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(ToolFont, TheConsoleFontHasEveryCodePage437Character) {
  std::string error;
  const tool::ConsoleFont* font = tool::TextScreenFont(error);
  ASSERT_NE(font, nullptr) << error;
  for (int c = 0; c < 256; ++c) {
    const char32_t u = platform::Cp437ToUnicode(static_cast<uint8_t>(c));
    EXPECT_TRUE(font->unicode.count(u)) << "byte " << c << " U+" << std::hex << static_cast<uint32_t>(u);
  }
  // Distinct glyphs for the closing message's two non-ASCII letters.
  EXPECT_NE(0, std::memcmp(font->Glyph(U'ä'), font->Glyph(U'a'), 16));
  EXPECT_NE(0, std::memcmp(font->Glyph(U'φ'), font->Glyph(U'?'), 16));
}

TEST(ToolTextScreen, CellsTakeTheirColoursBlinkAndCursor) {
  test::ScratchDir dir;
  std::string error;
  auto font = tool::LoadConsoleFont(WriteGzip(dir, "f.psf.gz", MakePsf1()), error);
  ASSERT_TRUE(font) << error;
  vga::Snapshot screen;
  screen.mode = vga::kModeText;
  for (auto& cell : screen.cells) cell = vga::TextCell{0x20, 0x07};
  // Glyph 65 ('A') is rows of 41h = 01000001b: dots 1 and 7 lit. A space is not in the test
  // font, so it takes the fallback glyph 1: only dot 7 lit.
  screen.cells[1] = vga::TextCell{'A', 0x1E};  // yellow on blue
  screen.cells[2] = vga::TextCell{'A', 0xCE};  // blinking yellow on red (bit 7 blink, background 4)
  screen.cursorRow = 0;
  screen.cursorCol = 3;
  const auto at = [](const tool::Image& image, int x, int y) {
    return image.pixels[static_cast<std::size_t>(y * 640 + x)];
  };
  const tool::Image on = tool::RenderText(screen, *font, 0);
  ASSERT_EQ(on.width, 640);
  ASSERT_EQ(on.height, 400);
  ASSERT_EQ(on.palette.size(), 48u);
  EXPECT_EQ(on.palette[14 * 3 + 2], vga::LevelTo8Bit(21));  // yellow is (63, 63, 21)
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool lit = x == 1 || x == 7;
      EXPECT_EQ(at(on, 8 + x, y), lit ? 14 : 1) << x << "," << y;
      EXPECT_EQ(at(on, 16 + x, y), lit ? 14 : 4) << x << "," << y;
    }
  }
  // The cursor underlines dot rows 13 and 14 of its cell in the cell's foreground.
  EXPECT_EQ(at(on, 24, 13), 7);
  EXPECT_EQ(at(on, 31, 14), 7);
  EXPECT_EQ(at(on, 24, 15), 0);
  EXPECT_EQ(at(on, 24, 12), 0);
  // Refresh 8: the cursor is off, the blinking character still on; refresh 16: both off.
  const tool::Image eight = tool::RenderText(screen, *font, 8);
  EXPECT_EQ(at(eight, 24, 13), 0);
  EXPECT_EQ(at(eight, 17, 0), 14);
  const tool::Image sixteen = tool::RenderText(screen, *font, 16);
  EXPECT_EQ(at(sixteen, 17, 0), 4) << "blinking character off shows its background";
  EXPECT_EQ(at(sixteen, 9, 0), 14) << "a steady character does not blink";
  EXPECT_EQ(at(sixteen, 24, 13), 7) << "the cursor is back on";
}

TEST(ToolTextScreen, GraphicsComeThroughTheDac) {
  vga::Snapshot screen;
  screen.mode = vga::kModeGraphics;
  screen.pixels[5] = 3;
  screen.dac[9] = 63;
  screen.dac[10] = 32;
  screen.dac[11] = 1;
  const tool::Image image = tool::RenderGraphics(screen);
  ASSERT_TRUE(image.indexed());
  EXPECT_EQ(image.pixels[5], 3);
  EXPECT_EQ(image.palette[9], 255);
  EXPECT_EQ(image.palette[10], vga::LevelTo8Bit(32));
  EXPECT_EQ(image.palette[11], vga::LevelTo8Bit(1));
}

}  // namespace
