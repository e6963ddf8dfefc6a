// Pictures 2 and 3 as layers that the grey ramps light one after another, in the order chosen.
#include <algorithm>
#include <array>
#include <limits>

#include "lib/remix/core/parts.h"

namespace remix::detail {
namespace {

std::vector<uint8_t> Greys(const Rgb& screen) {
  std::vector<uint8_t> grey(kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) {
    grey[i] = static_cast<uint8_t>(Luma(screen[i * 3], screen[i * 3 + 1], screen[i * 3 + 2]));
  }
  return grey;
}

// The grey levels split into at most k classes of neighbouring levels with the least squared
// error (each class shown as its mean): the optimal split, by dynamic programming over the
// histogram. Returns each level's class, 0 the darkest.
std::array<uint8_t, 256> SplitGreys(const std::vector<uint8_t>& grey, int k) {
  std::array<int64_t, 257> n{}, s1{}, s2{};
  std::array<int64_t, 256> count{};
  for (uint8_t g : grey) ++count[g];
  int distinct = 0;
  for (int v = 0; v < 256; ++v) {
    n[v + 1] = n[v] + count[v];
    s1[v + 1] = s1[v] + count[v] * v;
    s2[v + 1] = s2[v] + count[v] * v * v;
    distinct += count[v] > 0;
  }
  k = std::clamp(k, 1, std::max(distinct, 1));
  // The error of levels a to b - 1 as one class.
  const auto cost = [&](int a, int b) {
    const int64_t m = n[b] - n[a];
    if (m == 0) return int64_t{0};
    const int64_t s = s1[b] - s1[a];
    return (s2[b] - s2[a]) - s * s / m;
  };
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  // best[j][b]: the least error of levels 0 to b - 1 in j classes; from[j][b] where the last begins.
  std::vector<std::array<int64_t, 257>> best(static_cast<std::size_t>(k + 1));
  std::vector<std::array<int16_t, 257>> from(static_cast<std::size_t>(k + 1));
  for (auto& row : best) row.fill(kNone);
  best[0][0] = 0;
  for (int j = 1; j <= k; ++j) {
    for (int b = j; b <= 256; ++b) {
      for (int a = j - 1; a < b; ++a) {
        if (best[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(a)] == kNone) continue;
        // Every class holds at least one pixel: a split of empty classes is no split.
        if (n[b] == n[a]) continue;
        const int64_t e = best[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(a)] + cost(a, b);
        if (e < best[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)]) {
          best[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)] = e;
          from[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)] = static_cast<int16_t>(a);
        }
      }
    }
  }
  std::array<uint8_t, 256> classOf{};
  int b = 256;
  for (int j = k; j >= 1; --j) {
    const int a = from[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)];
    for (int v = a; v < b; ++v) classOf[static_cast<std::size_t>(v)] = static_cast<uint8_t>(j - 1);
    b = a;
  }
  return classOf;
}

// Where a pixel stands in a sweep: its row, or its distance from the centre in square units
// (a pixel is 5 wide to 6 tall), in doubled coordinates so that the centre lies between pixels.
int64_t Place(Order order, int x, int y) {
  if (order == Order::kTopDown) return y;
  const int64_t dx = (2 * x + 1 - kW) * 5, dy = (2 * y + 1 - kH) * 6;
  const int64_t d2 = dx * dx + dy * dy;
  // The whole square root, by halving: no floating point.
  int64_t lo = 0, hi = 4096;
  while (hi - lo > 1) {
    const int64_t mid = (lo + hi) / 2;
    (mid * mid <= d2 ? lo : hi) = mid;
  }
  return lo;
}

Layered Finish(std::vector<uint8_t> layers, const std::vector<uint8_t>& grey) {
  Layered out;
  std::array<int64_t, 16> sum{}, count{};
  for (std::size_t i = 0; i < kPixels; ++i) {
    sum[layers[i]] += grey[i];
    ++count[layers[i]];
  }
  std::array<int, 16> mean{};
  for (int l = 0; l < 16; ++l) {
    if (count[static_cast<std::size_t>(l)] == 0) continue;
    ++out.used;
    mean[static_cast<std::size_t>(l)] =
        static_cast<int>((sum[static_cast<std::size_t>(l)] + count[static_cast<std::size_t>(l)] / 2) /
                         count[static_cast<std::size_t>(l)]);
  }
  uint64_t squared = 0;
  for (std::size_t i = 0; i < kPixels; ++i) {
    const int d = grey[i] - mean[layers[i]];
    squared += static_cast<uint64_t>(d * d);
  }
  out.psnrCentiDb = PsnrCentiDb(squared, kPixels);
  out.layers = std::move(layers);
  return out;
}

}  // namespace

Layered LayerPicture(const Rgb& screen, Order order, bool figure) {
  const std::vector<uint8_t> grey = Greys(screen);
  std::vector<uint8_t> layers(kPixels, 0);
  if (order == Order::kBrightness) {
    // Sixteen tones, dark to light: the darkest is the background, and for picture 3 the two
    // lightest are the parts that stand out once the background has gone.
    const auto classOf = SplitGreys(grey, 16);
    for (std::size_t i = 0; i < kPixels; ++i) layers[i] = classOf[grey[i]];
    return Finish(std::move(layers), grey);
  }
  // Background and figure (and, for picture 3, two tones of highlights) by tone; the figure's
  // layers by where its pixels stand, in equal steps from the first to the last.
  const auto classOf = SplitGreys(grey, figure ? 4 : 2);
  const int steps = figure ? 13 : 15;
  std::vector<int64_t> place(kPixels, 0);
  int64_t lo = std::numeric_limits<int64_t>::max(), hi = -1;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kW + x);
      if (classOf[grey[i]] != 1) continue;
      place[i] = Place(order, x, y);
      lo = std::min(lo, place[i]);
      hi = std::max(hi, place[i]);
    }
  }
  for (std::size_t i = 0; i < kPixels; ++i) {
    const int c = classOf[grey[i]];
    if (c == 1) {
      layers[i] = static_cast<uint8_t>(1 + (place[i] - lo) * steps / (hi - lo + 1));
    } else if (c >= 2) {
      layers[i] = static_cast<uint8_t>(12 + c);  // 14 and 15
    }
  }
  return Finish(std::move(layers), grey);
}

Layered LayerMap(const Rgb& screen, const std::vector<uint32_t>& colours, Order order) {
  const std::vector<uint8_t> grey = Greys(screen);
  const auto lumaOf = [](uint32_t c) { return Luma(c >> 16, (c >> 8) & 0xFF, c & 0xFF); };
  // The darkest is the background, whatever the order; ties go by grey, then by colour.
  const auto darker = [&](std::size_t a, std::size_t b) {
    const int la = lumaOf(colours[a]), lb = lumaOf(colours[b]);
    return la != lb ? la < lb : colours[a] < colours[b];
  };
  std::vector<std::size_t> rank(colours.size());
  for (std::size_t k = 0; k < rank.size(); ++k) rank[k] = k;
  const std::size_t background = *std::min_element(rank.begin(), rank.end(), darker);
  // Each colour's key: its grey, or the first place of the sweep that one of its pixels takes.
  std::vector<int64_t> key(colours.size(), std::numeric_limits<int64_t>::max());
  std::vector<uint8_t> which(kPixels, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kW + x);
      const uint32_t c = (uint32_t{screen[i * 3]} << 16) | (uint32_t{screen[i * 3 + 1]} << 8) | screen[i * 3 + 2];
      const auto at = std::lower_bound(colours.begin(), colours.end(), c);
      // The fit's black bars may be a colour the map does not have: they are background.
      const std::size_t k =
          at != colours.end() && *at == c ? static_cast<std::size_t>(at - colours.begin()) : background;
      which[i] = static_cast<uint8_t>(k);
      const int64_t p = order == Order::kBrightness ? lumaOf(colours[k]) : Place(order, x, y);
      key[k] = std::min(key[k], p);
    }
  }
  std::sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) {
    if ((a == background) != (b == background)) return a == background;
    if (key[a] != key[b]) return key[a] < key[b];
    return darker(a, b);
  });
  std::array<uint8_t, 16> layerOf{};
  for (std::size_t r = 0; r < rank.size(); ++r) layerOf[rank[r]] = static_cast<uint8_t>(r);
  std::vector<uint8_t> layers(kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) layers[i] = layerOf[which[i]];
  return Finish(std::move(layers), grey);
}

}  // namespace remix::detail
