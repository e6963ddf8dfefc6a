// The portable core's helpers: the CRC-32 without zlib, and the sharp scaler of the back ends.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/crc32.h"
#include "platform/shared_library.h"
#include "platform/sharp_scaler.h"
#include "platform/vga.h"

namespace {

TEST(Crc32, TheTableGivesZlibsSums) {
  constexpr std::string_view kCheck = "123456789";
  EXPECT_EQ(platform::TableCrc32(kCheck.data(), kCheck.size()), 0xCBF43926u);
  EXPECT_EQ(platform::TableCrc32(nullptr, 0), 0u);
  std::mt19937 random(7);
  for (std::size_t size : {1u, 3u, 768u, 65536u, 100001u}) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    const auto zlib = static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    EXPECT_EQ(platform::TableCrc32(bytes.data(), bytes.size()), zlib) << size << " bytes";
    EXPECT_EQ(platform::Crc32(bytes.data(), bytes.size()), zlib) << size << " bytes";
  }
}

// Scales a picture whose colour changes along one axis only (across: with x; else with y), each
// source line a random grey, and returns the host pixels along that axis.
std::vector<uint32_t> ScaleLines(int width, int height, bool nearest, bool across, const uint32_t* colours) {
  std::vector<uint8_t> pixels(kVisibleBytes);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) pixels[y * kScreenWidth + x] = static_cast<uint8_t>(across ? x : y);
  }
  std::vector<uint32_t> out(static_cast<std::size_t>(width) * height, 0);
  platform::SharpScaler scaler;
  scaler.Resize(width, height, nearest);
  scaler.Scale(pixels.data(), colours, reinterpret_cast<uint8_t*>(out.data()), width * 4);
  std::vector<uint32_t> line;
  for (int i = 0; i < (across ? width : height); ++i) line.push_back(across ? out[i] : out[i * width]);
  return line;
}

// What a graphics processor draws: the picture replicated to the next whole multiple at least
// as large as the shown size, sampled linearly at the centre of each host pixel.
double Reference(int i, int size, int source, const uint32_t* colours) {
  const int multiple = (size + source - 1) / source;
  const double texel = (i + 0.5) * source * multiple / size - 0.5;
  const int first = static_cast<int>(texel);
  const int second = std::min(first + 1, source * multiple - 1);
  const double share = texel - first;
  const auto grey = [&](int t) { return static_cast<double>(colours[(t / multiple) % 256] & 0xFF); };
  return grey(first) * (1 - share) + grey(second) * share;
}

TEST(SharpScaler, EveryHostPixelIsTheLinearFitOrTheNearestSourcePixel) {
  std::mt19937 random(11);
  uint32_t colours[256];
  for (auto& c : colours) {
    const uint32_t v = random() & 0xFF;
    c = 0xFF000000u | v << 16 | v << 8 | v;
  }
  // The fit within 2 of the exact one: the shares are 256ths, and the mixing drops the fraction.
  // Nearest is exact: the source pixel under the host pixel's centre. Whole multiples, the
  // window's smallest size and sizes just past a multiple, shrunk a lot; nearest also smaller
  // than the picture.
  const struct {
    int width, height;
    bool nearest;
  } sizes[] = {{960, 600, false},   {320, 240, false},  {1000, 750, false}, {333, 250, false},
               {1366, 1025, false}, {641, 401, false},  {960, 600, true},   {1000, 750, true},
               {333, 250, true},    {1366, 1025, true}, {641, 401, true},   {200, 150, true}};
  for (const auto& [width, height, nearest] : sizes) {
    for (bool across : {true, false}) {
      const std::vector<uint32_t> line = ScaleLines(width, height, nearest, across, colours);
      const int source = across ? kScreenWidth : kScreenHeight;
      const int size = static_cast<int>(line.size());
      for (int i = 0; i < size; ++i) {
        const uint32_t p = line[i];
        const auto where = [&] {
          return std::to_string(width) + "x" + std::to_string(height) + (nearest ? " nearest" : " sharp") +
                 (across ? ", column " : ", row ") + std::to_string(i);
        };
        if (nearest) {
          const auto at = static_cast<int>(std::floor((i + 0.5) * source / size));
          ASSERT_EQ(p, colours[at % 256]) << where();
          continue;
        }
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        ASSERT_TRUE(r == g && g == b) << "the channels are mixed alike";
        ASSERT_NEAR(b, Reference(i, size, source, colours), 2.0) << where();
      }
    }
  }
}

TEST(SharpScaler, ChangesRedrawOnlyWhatTheyTouchAndEndAsAWholeRedraw) {
  // A frame drawn over the last one, its palette or pixels changed, is the frame drawn whole;
  // no host pixel outside the part reported differs from the frame before, and a palette step
  // of an index that stands in a few rows and columns reports only the host pixels near them.
  std::mt19937 random(5);
  std::vector<uint8_t> pixels(kVisibleBytes);
  for (auto& p : pixels) p = static_cast<uint8_t>(random() % 200);
  for (int x = 100; x < 140; ++x) pixels[50 * kScreenWidth + x] = 250;  // index 250 in row 50 only
  uint32_t colours[256];
  for (auto& c : colours) c = 0xFF000000u | (random() & 0xFFFFFF);
  for (auto [width, height, nearest] : {std::tuple{1280, 960, false}, std::tuple{333, 250, false},
                                        std::tuple{960, 600, true}, std::tuple{641, 401, false}}) {
    platform::SharpScaler scaler;
    scaler.Resize(width, height, nearest);
    std::vector<uint32_t> shown(static_cast<std::size_t>(width) * height, 0);
    auto* dest = reinterpret_cast<uint8_t*>(shown.data());
    platform::ScaledChanges changes;
    scaler.ScaleChanges(pixels.data(), colours, dest, width * 4, changes);
    ASSERT_EQ(changes.rows.size(), 1u);
    EXPECT_EQ(changes.rows[0].first, 0);
    EXPECT_EQ(changes.rows[0].last, height);
    EXPECT_EQ(changes.right - changes.left, width);
    const struct {
      int index;      // a colour to change, or -1
      int pixelsRow;  // a source row whose pixels to change, or -1
      int mostRows;   // at most this many host rows written
      int mostColumns;
    } steps[] = {{250, -1, height / 200 + 4, width * 41 / 320 + 4},
                 {7, -1, height, width},
                 {-1, 120, height / 200 + 4, width / 320 + 4},
                 {-1, -1, 0, 0},
                 {3, 10, height, width}};
    for (const auto& step : steps) {
      const std::vector<uint32_t> before = shown;
      if (step.index >= 0) colours[step.index] ^= 0x00808080u;
      if (step.pixelsRow >= 0) pixels[static_cast<std::size_t>(step.pixelsRow * kScreenWidth + 17)] ^= 1;
      scaler.ScaleChanges(pixels.data(), colours, dest, width * 4, changes);
      std::vector<uint32_t> whole(shown.size(), 0);
      platform::SharpScaler fresh;
      fresh.Resize(width, height, nearest);
      fresh.Scale(pixels.data(), colours, reinterpret_cast<uint8_t*>(whole.data()), width * 4);
      ASSERT_EQ(shown, whole) << width << "x" << height << " after changing " << step.index << "/" << step.pixelsRow;
      std::vector<bool> reported(static_cast<std::size_t>(height), false);
      int rows = 0;
      for (const platform::RowSpan& span : changes.rows) {
        for (int y = span.first; y < span.last; ++y) reported[static_cast<std::size_t>(y)] = true;
        rows += span.last - span.first;
      }
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t at = static_cast<std::size_t>(y) * width + x;
          const bool inside = reported[static_cast<std::size_t>(y)] && x >= changes.left && x < changes.right;
          ASSERT_TRUE(inside || shown[at] == before[at]) << "host pixel " << x << "," << y << " changed unreported";
        }
      }
      EXPECT_LE(rows, step.mostRows) << width << "x" << height << " after changing " << step.index;
      if (rows > 0) {
        EXPECT_LE(changes.right - changes.left, step.mostColumns) << width << "x" << height;
      }
      if (step.index >= 0 || step.pixelsRow >= 0) {
        EXPECT_GT(rows, 0);
      }
    }
  }
}

TEST(Cp437, MessagesInUtf8BecomeTheConsolesBytes) {
  // What the launcher hands over for the window to show: letters the code page has, line
  // breaks as the console's CR LF, and what it lacks, or what is not UTF-8, as "?".
  const struct {
    std::string_view utf8;
    std::string_view cp437;
  } cases[] = {
      {"No space left", "No space left"},
      {"\xC3\xA4 \xCF\x86 \xE2\x96\x91 \xE2\x98\xBA", "\x84 \xED \xB0 \x01"},
      {"one\ntwo", "one\r\ntwo"},
      {"tab\there", "tab here"},
      {"\xE2\x82\xAC euro, \xF0\x9F\x98\x80 face", "? euro, ? face"},
      {"cut \xC3", "cut ?"},
      {"\xFF\xC3\x28",
       "?"
       "?("},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(FitPicture, FourThreeOrWholeMultiplesCentredInBlack) {
  using platform::ScaleMode;
  const struct {
    int width, height;
    ScaleMode mode;
    int sourceWidth, sourceHeight;
    platform::Area want;
  } cases[] = {
      {1280, 960, ScaleMode::kSharp, 320, 200, {0, 0, 1280, 960}},
      {1000, 600, ScaleMode::kSharp, 320, 200, {100, 0, 800, 600}},
      {640, 900, ScaleMode::kNearest, 320, 200, {0, 210, 640, 480}},
      // Whole multiples, each pixel b/a as tall as wide, as near 1.2 as they come.
      {1600, 1200, ScaleMode::kInteger, 320, 200, {0, 0, 1600, 1200}},
      {1280, 960, ScaleMode::kInteger, 320, 200, {160, 80, 960, 800}},
      {1920, 1080, ScaleMode::kInteger, 320, 200, {320, 40, 1280, 1000}},
      {320, 240, ScaleMode::kInteger, 320, 200, {0, 20, 320, 200}},
      {1280, 960, ScaleMode::kInteger, 640, 400, {0, 80, 1280, 800}},
      // Too wide a multiple for the width: the next one down.
      {700, 1200, ScaleMode::kInteger, 320, 200, {30, 400, 640, 400}},
  };
  for (const auto& c : cases) {
    const platform::Area got = platform::FitPicture(c.width, c.height, c.mode, c.sourceWidth, c.sourceHeight);
    EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height), std::tie(c.want.x, c.want.y, c.want.width, c.want.height))
        << c.width << "x" << c.height << " mode " << static_cast<int>(c.mode) << " source " << c.sourceWidth;
  }
}

TEST(FitFourThree, TheNearestWholeMultipleOfTheStepCentredOnTheStep) {
  const struct {
    int width, height, step;
    platform::Area want;
  } cases[] = {
      // 802.67 pixels wide: 803 by the pixel, 802 by twos, both 98 in (not 99: by twos).
      {1000, 602, 1, {98, 0, 803, 602}},
      {1000, 602, 2, {98, 0, 802, 602}},
      // 750.75 tall: 751, or 750; bars of one row go below.
      {1001, 751, 1, {0, 0, 1001, 751}},
      {1001, 751, 2, {0, 0, 1001, 750}},
      {333, 333, 1, {0, 41, 333, 250}},
      {333, 333, 2, {0, 40, 333, 250}},
      // Exactly 4:3 at 1000 wide, one pixel short of the frame: a bar of a column either way.
      {1001, 750, 2, {0, 0, 1000, 750}},
      {3840, 2160, 2, {480, 0, 2880, 2160}},
      // Never less than a pixel.
      {1, 1, 2, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const platform::Area got = platform::FitFourThree(c.width, c.height, c.step);
    EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height), std::tie(c.want.x, c.want.y, c.want.width, c.want.height))
        << c.width << "x" << c.height << " by " << c.step;
  }
}

TEST(SharedLibrary, OpensByItsNameAndNamesTheFirstFunctionItLacks) {
  platform::SharedLibrary absent;
  EXPECT_FALSE(absent.Open("libintro-absent.so.0"));
  EXPECT_NE(absent.why().find("libintro-absent.so.0"), std::string::npos) << absent.why();

  platform::SharedLibrary libc;
  ASSERT_TRUE(libc.Open("libc.so.6")) << libc.why();
  pid_t (*ownPid)() = nullptr;
  libc.Find(ownPid, "getpid");
  ASSERT_NE(ownPid, nullptr);
  EXPECT_EQ(ownPid(), getpid());
  EXPECT_EQ(libc.missing(), nullptr);
  void (*first)() = nullptr;
  void (*second)() = nullptr;
  libc.Find(first, "intro_absent_first");
  libc.Find(second, "intro_absent_second");
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_STREQ(libc.missing(), "intro_absent_first");
}

}  // namespace
