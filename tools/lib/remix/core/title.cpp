// Picture 1 in 256 colours of the DAC's 6-bit levels: libimagequant's palette, refined and mapped by our own whole
// numbers.
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>

#include "lib/remix/core/parts.h"
#include "platform/vga.h"

namespace remix::detail {
namespace {

// The 6-bit level the DAC shows nearest to each 8-bit value.
struct Levels {
  std::array<uint8_t, 256> of{};
  Levels() {
    for (int v = 0; v < 256; ++v) {
      int best = 0;
      for (int l = 1; l < 64; ++l) {
        if (std::abs(vga::LevelTo8Bit(static_cast<uint8_t>(l)) - v) <
            std::abs(vga::LevelTo8Bit(static_cast<uint8_t>(best)) - v)) {
          best = l;
        }
      }
      of[static_cast<std::size_t>(v)] = static_cast<uint8_t>(best);
    }
  }
};
const Levels& LevelOf() {
  static const Levels levels;
  return levels;
}

// A palette of 6-bit levels, and the 8-bit colours it shows, for the search.
struct Palette {
  int count = 0;
  std::array<std::array<uint8_t, 3>, 256> levels{};
  std::array<std::array<int, 3>, 256> shown{};
  void Set(int i, uint8_t r, uint8_t g, uint8_t b) {
    levels[static_cast<std::size_t>(i)] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
      shown[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] =
          vga::LevelTo8Bit(levels[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)]);
    }
  }
  // The entries in order of the red they show, for a search that starts at the nearest red and
  // stops where red alone is further off than the best found. Called after the last Set.
  void Sort() {
    for (int i = 0; i < count; ++i) byRed[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    std::sort(byRed.begin(), byRed.begin() + count,
              [this](uint8_t a, uint8_t b) { return shown[a][0] != shown[b][0] ? shown[a][0] < shown[b][0] : a < b; });
    for (int i = 0; i < count; ++i) red[static_cast<std::size_t>(i)] = shown[byRed[static_cast<std::size_t>(i)]][0];
  }
  // The entry nearest (r, g, b) by squared distance, the lowest index among equals: the same
  // answer as trying every entry in turn.
  int Nearest(int r, int g, int b, int& distance) const {
    int best = 0;
    distance = INT_MAX;
    const auto consider = [&](int i) {
      const auto& s = shown[static_cast<std::size_t>(i)];
      const int dr = s[0] - r, dg = s[1] - g, db = s[2] - b;
      const int d = dr * dr + dg * dg + db * db;
      if (d < distance || (d == distance && i < best)) {
        distance = d;
        best = i;
      }
    };
    const int start = static_cast<int>(std::lower_bound(red.begin(), red.begin() + count, r) - red.begin());
    int up = start, down = start - 1;
    while (up < count || down >= 0) {
      if (up < count) {
        const int dr = red[static_cast<std::size_t>(up)] - r;
        if (dr * dr > distance) {
          up = count;
        } else {
          consider(byRed[static_cast<std::size_t>(up++)]);
        }
      }
      if (down >= 0) {
        const int dr = r - red[static_cast<std::size_t>(down)];
        if (dr * dr > distance) {
          down = -1;
        } else {
          consider(byRed[static_cast<std::size_t>(down--)]);
        }
      }
    }
    return best;
  }
  std::array<uint8_t, 256> byRed{};
  std::array<int, 256> red{};
};

struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

std::optional<Palette> ChoosePalette(const Rgb& screen, int maxColours, std::string& error) {
  std::vector<uint8_t> rgba(kPixels * 4);
  for (std::size_t i = 0; i < kPixels; ++i) {
    std::copy_n(&screen[i * 3], 3, &rgba[i * 4]);
    rgba[i * 4 + 3] = 255;
  }
  std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
  if (!attr) {
    error = "out of memory choosing picture 1's colours";
    return std::nullopt;
  }
  // Two bits less than 8: the palette is in the DAC's 6-bit levels from the start.
  liq_set_max_colors(attr.get(), maxColours);
  liq_set_min_posterization(attr.get(), 2);
  liq_set_speed(attr.get(), 3);
  std::unique_ptr<liq_image, LiqDeleter> image(liq_image_create_rgba(attr.get(), rgba.data(), kW, kH, 0));
  liq_result* made = nullptr;
  if (!image || liq_image_quantize(image.get(), attr.get(), &made) != LIQ_OK || !made) {
    error = "libimagequant cannot choose picture 1's colours";
    return std::nullopt;
  }
  std::unique_ptr<liq_result, LiqDeleter> result(made);
  const liq_palette* chosen = liq_get_palette(result.get());
  // libimagequant orders its palette by popularity with qsort, and its comparison calls equals
  // neither less nor same, so the C library's sort decides their order: glibc's and musl's
  // differ, as glibc's own versions do. The colours themselves do not depend on it; in the order
  // of their levels they are the same everywhere.
  const int count = static_cast<int>(std::min<unsigned>(chosen->count, 256));
  const auto& level = LevelOf().of;
  std::vector<std::array<uint8_t, 3>> colours;
  for (int i = 0; i < count; ++i) {
    const liq_color& c = chosen->entries[i];
    colours.push_back({level[c.r], level[c.g], level[c.b]});
  }
  std::sort(colours.begin(), colours.end());
  Palette palette;
  palette.count = count;
  for (int i = 0; i < count; ++i) {
    palette.Set(i, colours[static_cast<std::size_t>(i)][0], colours[static_cast<std::size_t>(i)][1],
                colours[static_cast<std::size_t>(i)][2]);
  }
  if (palette.count == 0) palette.Set(palette.count++, 0, 0, 0);
  palette.Sort();
  return palette;
}

// Each pixel its nearest entry; the squared error of it all.
uint64_t Map(const Rgb& screen, const Palette& palette, std::vector<uint8_t>& indices) {
  uint64_t total = 0;
  for (std::size_t i = 0; i < kPixels; ++i) {
    int d = 0;
    indices[i] = static_cast<uint8_t>(palette.Nearest(screen[i * 3], screen[i * 3 + 1], screen[i * 3 + 2], d));
    total += static_cast<uint64_t>(d);
  }
  return total;
}

// Each entry moved to the mean of its pixels, in the nearest levels: the last step of k-means.
Palette Refine(const Rgb& screen, const Palette& palette, const std::vector<uint8_t>& indices) {
  std::array<std::array<uint64_t, 4>, 256> sums{};
  for (std::size_t i = 0; i < kPixels; ++i) {
    auto& s = sums[indices[i]];
    for (int c = 0; c < 3; ++c) s[static_cast<std::size_t>(c)] += screen[i * 3 + static_cast<std::size_t>(c)];
    ++s[3];
  }
  Palette refined = palette;
  const auto& level = LevelOf().of;
  for (int i = 0; i < palette.count; ++i) {
    const auto& s = sums[static_cast<std::size_t>(i)];
    if (s[3] == 0) continue;
    uint8_t mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = level[(s[static_cast<std::size_t>(c)] + s[3] / 2) / s[3]];
    refined.Set(i, mean[0], mean[1], mean[2]);
  }
  refined.Sort();
  return refined;
}

constexpr int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                              {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                              {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                              {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

void MapOrdered(const Rgb& screen, const Palette& palette, std::vector<uint8_t>& indices) {
  // About a palette step of a photograph in 256 colours, from -8 to +8 of the 8-bit levels.
  constexpr int kSpread = 16;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kW + x);
      const int offset = (2 * kBayer[y & 7][x & 7] - 63) * kSpread / 128;
      int c[3];
      for (int k = 0; k < 3; ++k) c[k] = std::clamp(screen[i * 3 + static_cast<std::size_t>(k)] + offset, 0, 255);
      int d = 0;
      indices[i] = static_cast<uint8_t>(palette.Nearest(c[0], c[1], c[2], d));
    }
  }
}

// Floyd-Steinberg along rows that turn at each end, errors in sixteenths.
void MapDiffused(const Rgb& screen, const Palette& palette, int strength, std::vector<uint8_t>& indices) {
  std::vector<int> here((kW + 2) * 3, 0), next((kW + 2) * 3, 0);
  for (int y = 0; y < kH; ++y) {
    const bool right = (y & 1) == 0;
    std::fill(next.begin(), next.end(), 0);
    for (int n = 0; n < kW; ++n) {
      const int x = right ? n : kW - 1 - n;
      const int step = right ? 1 : -1;
      const std::size_t i = static_cast<std::size_t>(y * kW + x);
      int c[3];
      for (int k = 0; k < 3; ++k) {
        c[k] = std::clamp(
            screen[i * 3 + static_cast<std::size_t>(k)] + here[static_cast<std::size_t>((x + 1) * 3 + k)] / 16, 0, 255);
      }
      int d = 0;
      const int chosen = palette.Nearest(c[0], c[1], c[2], d);
      indices[i] = static_cast<uint8_t>(chosen);
      for (int k = 0; k < 3; ++k) {
        const int e =
            (c[k] - palette.shown[static_cast<std::size_t>(chosen)][static_cast<std::size_t>(k)]) * strength / 100;
        here[static_cast<std::size_t>((x + 1 + step) * 3 + k)] += e * 7;
        next[static_cast<std::size_t>((x + 1 - step) * 3 + k)] += e * 3;
        next[static_cast<std::size_t>((x + 1) * 3 + k)] += e * 5;
        next[static_cast<std::size_t>((x + 1 + step) * 3 + k)] += e;
      }
    }
    std::swap(here, next);
  }
}

}  // namespace

int PsnrCentiDb(uint64_t squaredError, uint64_t samples) {
  if (squaredError == 0) return -1;
  // Only the report's figure: no byte of a data file depends on it.
  const double db = 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / static_cast<double>(squaredError));
  return static_cast<int>(std::lround(db * 100));
}

std::optional<Quantised> QuantiseTitle(const Rgb& screen, Dither dither, int strength, std::string& error) {
  for (int colours = 256; colours >= 255; --colours) {
    auto chosen = ChoosePalette(screen, colours, error);
    if (!chosen) return std::nullopt;
    Palette palette = *chosen;
    std::vector<uint8_t> indices(kPixels);
    uint64_t best = Map(screen, palette, indices);
    // A few rounds of moving the entries to their pixels' means, while each round gains.
    for (int round = 0; round < 4; ++round) {
      const Palette refined = Refine(screen, palette, indices);
      std::vector<uint8_t> remapped(kPixels);
      const uint64_t error2 = Map(screen, refined, remapped);
      if (error2 >= best) break;
      best = error2;
      palette = refined;
      indices.swap(remapped);
    }
    if (dither == Dither::kOrdered) MapOrdered(screen, palette, indices);
    if (dither == Dither::kDiffusion && strength > 0) MapDiffused(screen, palette, strength, indices);

    Quantised q;
    std::array<bool, 256> used{};
    for (uint8_t i : indices) used[i] = true;
    q.palette.assign(768, 0);
    int top = 0;
    uint64_t squared = 0;
    for (int i = 0; i < 256; ++i) {
      if (!used[static_cast<std::size_t>(i)]) continue;
      ++q.used;
      for (int c = 0; c < 3; ++c) {
        const uint8_t v = palette.levels[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
        q.palette[static_cast<std::size_t>(i * 3 + c)] = v;
        top = std::max<int>(top, v);
      }
    }
    for (std::size_t i = 0; i < kPixels; ++i) {
      for (int c = 0; c < 3; ++c) {
        const int d =
            screen[i * 3 + static_cast<std::size_t>(c)] - palette.shown[indices[i]][static_cast<std::size_t>(c)];
        squared += static_cast<uint64_t>(d * d);
      }
    }
    if (top < 63) {
      // The fades take as many steps as the highest byte: an entry no pixel uses carries 63.
      const auto unused = std::find(used.begin(), used.end(), false);
      if (unused == used.end()) continue;  // all 256 in use: once more with 255
      q.addedTopEntry = static_cast<int>(unused - used.begin());
      std::fill_n(&q.palette[static_cast<std::size_t>(q.addedTopEntry) * 3], 3, uint8_t{63});
    }
    q.indices = std::move(indices);
    q.psnrCentiDb = PsnrCentiDb(squared, kPixels * 3);
    return q;
  }
  error = "picture 1 cannot be given a highest level of 63";
  return std::nullopt;
}

}  // namespace remix::detail
