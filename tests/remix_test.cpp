// The remix's layers as the picture act shows them: picture 2 lit ramp by ramp in the order chosen.
#include "lib/remix/core/remix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lib/data/data_set.h"
#include "lib/run/sampler.h"
#include "test_support.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

// Blocks of 8x8 pixels in greys that follow neither rows nor rings, so that each order gives
// the picture other layers.
int BlockGrey(int x, int y) {
  const uint32_t h = static_cast<uint32_t>(x / 8) * 73856093u ^ static_cast<uint32_t>(y / 8) * 19349663u;
  return static_cast<int>((h >> 7) % 256);
}

// Sixteen colours of distinct greys in the same blocks: a layer map.
int MapGrey(int x, int y) { return BlockGrey(x, y) / 16 * 17; }

remix::Picture Screen(const std::function<int(int, int)>& grey) {
  remix::Picture p{kW, kH, std::vector<uint8_t>(kW * kH * 4)};
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* px = &p.rgba[static_cast<std::size_t>(y * kW + x) * 4];
      px[0] = px[1] = px[2] = static_cast<uint8_t>(grey(x, y));
      px[3] = 255;
    }
  }
  return p;
}

// Where a pixel stands for each order: its grey, its row, its whole distance from the centre
// on the 4:3 screen (a pixel 5 wide to 6 tall).
int64_t Key(remix::Order order, const std::function<int(int, int)>& grey, int x, int y) {
  if (order == remix::Order::kBrightness) return grey(x, y);
  if (order == remix::Order::kTopDown) return y;
  const double dx = (2 * x + 1 - kW) * 5.0, dy = (2 * y + 1 - kH) * 6.0;
  return static_cast<int64_t>(std::floor(std::sqrt(dx * dx + dy * dy)));
}

TEST(RemixTest, PictureTwoRevealsInTheOrderChosen) {
  struct Case {
    const char* name;
    remix::Order order;
    std::function<int(int, int)> grey;
  };
  const std::vector<Case> cases = {
      {"brightness", remix::Order::kBrightness, BlockGrey},
      {"top-down", remix::Order::kTopDown, BlockGrey},
      {"radial", remix::Order::kRadial, BlockGrey},
      {"a layer map, by brightness", remix::Order::kBrightness, MapGrey},
  };
  remix::DataFiles defaults;
  const auto set = tool::MakeDataSet();
  for (std::size_t i = 0; i < defaults.size(); ++i) defaults[i] = set[i].bytes;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remix::Options options;
    options.order = c.order;
    std::string error;
    const auto result = remix::Remix({std::nullopt, Screen(c.grey), std::nullopt}, options, defaults, error);
    ASSERT_TRUE(result) << error;
    test::ScratchDir dir;
    for (std::size_t i = 0; i < result->files.size(); ++i) dir.Write("data.00" + std::to_string(i), result->files[i]);

    // Picture 2's ramps start after picture 1's two fades of 63 steps and its hold, at 7,780 ms,
    // 480 ms each, the entry at grey 40 in its last 20 ms: a frame every 10 ms sees each
    // ramp's end at 7,770 + 480 a.
    tool::SampleOptions sampling;
    sampling.dataDir = dir.fd();
    sampling.rate = tool::Rate{100, 1};
    sampling.firstFrame = 777 + 48;
    sampling.endFrame = 777 + 48 * 15 + 1;
    std::vector<std::vector<bool>> lit;  // after each ramp, which pixels show
    tool::SampleRun(sampling, [&](const tool::Sample& s) {
      if ((s.frame - 777) % 48 != 0) return true;
      std::vector<bool> on(kW * kH);
      for (std::size_t i = 0; i < on.size(); ++i) on[i] = s.screen.dac[s.screen.pixels[i] * 3u] != 0;
      lit.push_back(std::move(on));
      return true;
    });
    ASSERT_EQ(lit.size(), 15u);

    // What lit after ramp a lies before all that lights later, and each ramp lights more; what
    // never lights, the background, is darker than all that does.
    int64_t darkestLit = INT64_MAX, lightestUnlit = -1;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (lit.back()[static_cast<std::size_t>(y * kW + x)]) {
          darkestLit = std::min<int64_t>(darkestLit, c.grey(x, y));
        } else {
          lightestUnlit = std::max<int64_t>(lightestUnlit, c.grey(x, y));
        }
      }
    }
    EXPECT_LT(lightestUnlit, darkestLit) << "the background is not the darkest part";
    for (std::size_t a = 0; a + 1 < lit.size(); ++a) {
      int64_t lastLit = -1, firstLater = INT64_MAX;
      int newly = 0;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const std::size_t i = static_cast<std::size_t>(y * kW + x);
          const int64_t k = Key(c.order, c.grey, x, y);
          if (lit[a][i]) lastLit = std::max(lastLit, k);
          if (!lit[a][i] && lit.back()[i]) firstLater = std::min(firstLater, k);
          if (lit[a][i] && (a == 0 || !lit[a - 1][i])) ++newly;
          EXPECT_TRUE(!lit[a][i] || lit[a + 1][i]) << "a pixel went dark again after ramp " << a + 1;
        }
      }
      EXPECT_GT(newly, 0) << "ramp " << a + 1 << " lights nothing new";
      EXPECT_LE(lastLit, firstLater) << "after ramp " << a + 1 << " a pixel lit out of order";
    }
  }
}

}  // namespace
