// The default data set's palette and its title picture: a chrome logo and its year over a sunset, a grid and ridges.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "lib/data/letters.h"
#include "lib/data/masks.h"
#include "lib/data/pictures.h"
#include "lib/data/raster.h"

namespace tool {
namespace raster {
namespace {

// The palette. Picture 1 uses nearly all of it; pictures 2 and 3 are only ever shown through grey ramps
// of entries 0 to 15, so their colours do not matter here.

constexpr int kMountain = 1;        // 15 entries: ridges, dark to sunlit rim
constexpr int kSky = 16;            // 64: night blue at the top to orange at the horizon
constexpr int kSun = 80;            // 32: yellow top to pink bottom
constexpr int kFloor = 112;         // 32: horizon haze to dark ground
constexpr int kGrid = 144;          // 32: faint far grid lines to bright near ones
constexpr int kChromeSky = 176;     // 32: the logo's upper half and the stars, dark to white
constexpr int kChromeGround = 208;  // 32: the logo's lower half, dark to white-hot gold
constexpr int kYear = 240;          // 16: the year under the logo

struct Rgb {
  int r, g, b;
};

// Entries first .. first + count - 1 run through the stops, evenly spaced, rounded to levels.
void Ramp(std::vector<uint8_t>& pal, int first, int count, std::initializer_list<Rgb> stops) {
  const Rgb* s = stops.begin();
  const int segments = static_cast<int>(stops.size()) - 1;
  for (int i = 0; i < count; ++i) {
    const int num = i * segments;
    const int seg = std::min(num / (count - 1), segments - 1);
    const int rem = num - seg * (count - 1);
    const Rgb a = s[seg], b = s[seg + 1];
    uint8_t* e = &pal[(first + i) * 3];
    e[0] = static_cast<uint8_t>(a.r + RoundDiv((b.r - a.r) * rem, count - 1));
    e[1] = static_cast<uint8_t>(a.g + RoundDiv((b.g - a.g) * rem, count - 1));
    e[2] = static_cast<uint8_t>(a.b + RoundDiv((b.b - a.b) * rem, count - 1));
  }
}

// Picture 1: the title

constexpr int kHorizon = 120;            // first floor row
constexpr Pt kSunCentre = Sq(160, 144);  // on the horizon
constexpr int kSunRadius = 54;

// Rows above the horizon that the ridge reaches at each column: a few peaks, low in the middle
// so the sun shows, roughened by our generator.
std::array<int, kW> RidgeHeights() {
  std::array<int, kW> h{};
  struct Peak {
    int x, height, slope4;  // slope in rows per 4 columns
  };
  const Peak peaks[] = {{-10, 30, 3}, {34, 38, 4},  {78, 24, 3},  {118, 12, 2},
                        {204, 11, 2}, {246, 27, 3}, {286, 36, 4}, {330, 26, 3}};
  for (int x = 0; x < kW; ++x) {
    int best = 0;
    for (const Peak& p : peaks) best = std::max(best, p.height - std::abs(x - p.x) * p.slope4 / 4);
    h[x] = best;
  }
  Prng rng(0x52494447);
  int wobble = 0;
  for (int x = 0; x < kW; ++x) {
    wobble = std::clamp(wobble + rng.Below(3) - 1, -3, 3);
    if (h[x] > 2) h[x] = std::max(1, h[x] + wobble);
  }
  return h;
}

void DrawSky(Pixels& px) {
  for (int y = 0; y < kHorizon; ++y) {
    const int level16 = y * 63 * 16 / (kHorizon - 1);
    for (int x = 0; x < kW; ++x) px[y * kW + x] = static_cast<uint8_t>(kSky + std::min(63, Dither(level16, x, y)));
  }
  // Stars, thinning out and dimming where the sky brightens.
  Prng rng(0x53544152);
  for (int i = 0; i < 170; ++i) {
    const int x = rng.Below(kW);
    const int y = rng.Below(rng.Below(78) + 1);
    const int bright = std::max(4, 31 - y / 3 - rng.Below(12));
    px[y * kW + x] = static_cast<uint8_t>(kChromeSky + bright);
    if (i % 17 == 0 && x > 0 && x < kW - 1 && y > 0) {
      const uint8_t arm = static_cast<uint8_t>(kChromeSky + bright - 8);
      px[y * kW + x - 1] = px[y * kW + x + 1] = px[(y - 1) * kW + x] = px[(y + 1) * kW + x] = arm;
    }
  }
}

void DrawSun(Pixels& px) {
  const int top = 1 + static_cast<int>((kSunCentre.y - kSunRadius * kSub) * 5 / 6 / kSub);
  for (int y = top; y < kHorizon; ++y) {
    // Bands cut out of the lower half, widening towards the horizon.
    const int h = kHorizon - y;
    if (h < 30 && h % 6 < (30 - h) / 7) continue;
    const int level16 = (y - top) * 31 * 16 / (kHorizon - 1 - top);
    for (int x = 0; x < kW; ++x) {
      if (InEllipse(Sample(x, y), kSunCentre, kSunRadius, kSunRadius)) {
        px[y * kW + x] = static_cast<uint8_t>(kSun + std::min(31, Dither(level16, x, y)));
      }
    }
  }
}

void DrawRidges(Pixels& px) {
  const auto h = RidgeHeights();
  for (int x = 0; x < kW; ++x) {
    const int peak = kHorizon - h[x];
    // Slopes that face the sun catch its light; so does the ridge line nearest to it.
    const int towardSun = x < 160 ? h[std::max(0, x - 1)] - h[std::min(kW - 1, x + 1)]
                                  : h[std::min(kW - 1, x + 1)] - h[std::max(0, x - 1)];
    const int nearSun = 8 - std::min(8, std::abs(x - 160) / 20);
    for (int y = peak; y < kHorizon; ++y) {
      const int depth = y - peak;
      int c;
      if (depth < 2) {
        c = 6 + nearSun - depth * 2;
      } else {
        c = 1 + (towardSun < 0 ? 3 : 0) + Dither(std::max(0, 40 - depth * 2), x, y);
      }
      px[y * kW + x] = static_cast<uint8_t>(kMountain + Clamp(c, 0, 14));
    }
  }
}

void DrawFloor(Pixels& px) {
  std::array<int, kH - kHorizon> reflectionWobble{};
  Prng rng(0x52454643);
  for (int& w : reflectionWobble) w = rng.Below(7) - 3;
  for (int y = kHorizon; y < kH; ++y) {
    const int dy = y - kHorizon + 1;  // 1 at the horizon, 80 at the bottom
    // Depth falls as 1/dy; a grid row wherever the depth crosses a multiple of the spacing
    // inside this screen row. Near the horizon every row crosses one, and the grid fades there.
    constexpr int kDepth = 4096, kSpacing = 96;
    const bool rowLine = dy > 7 && (2 * kDepth / (2 * dy - 1)) / kSpacing != (2 * kDepth / (2 * dy + 1)) / kSpacing;
    const int spacing16 = 12 * dy;  // columns between the lines running away from the viewer
    const int haze16 = std::min(31 * 16, dy * 31 * 16 / 44);
    const int glow = std::min(31, dy * 31 / 70);
    for (int x = 0; x < kW; ++x) {
      // Line n meets the screen row at 160 + n * 0.75 * dy columns; it marks every pixel it
      // passes through between the row's top and bottom edge, so lines near the horizon, which
      // run almost level, stay unbroken.
      const int64_t off = (x - 160) * 16 + 8;
      bool columnLine = false;
      if (spacing16 >= 96) {
        const int64_t width = 2 + dy / 10;
        const int64_t n1 = FloorDiv(off, spacing16 + 6), n2 = FloorDiv(off, spacing16 - 6);
        for (int64_t n = std::min(n1, n2) - 1; n <= std::max(n1, n2) + 1; ++n) {
          const int64_t a = n * (spacing16 - 6), b = n * (spacing16 + 6);
          if (std::min(a, b) - width <= off + 8 && std::max(a, b) + width >= off - 8) columnLine = true;
        }
      }
      // The sun's reflection: broken streaks under it, narrowing towards the viewer.
      const int reach = 52 - dy * 3 / 2 + reflectionWobble[y - kHorizon];
      const bool reflected = dy < 34 && dy % 3 != 0 && std::abs(x - 160) < reach;
      uint8_t c;
      if (reflected && !rowLine) {
        c = static_cast<uint8_t>(kSun + 31 - Dither(std::min(16 * 14, dy * 16 / 2), x, y));
      } else if (rowLine || columnLine) {
        c = static_cast<uint8_t>(kGrid + glow);
      } else {
        c = static_cast<uint8_t>(kFloor + std::min(31, Dither(haze16, x, y)));
      }
      px[y * kW + x] = c;
    }
  }
}

// Draws text as bevelled metal: a black rim and drop shadow, faces shaded from the top-left.
// shade(fy) gives the face's palette entry for a row fy of the letters (0 at the top).
template <typename Shade>
void DrawBevelledText(Pixels& px, const Mask& raw, int top, int height, int bevel, int shadow, Shade shade) {
  const Mask m = Smooth(raw, 1);
  const auto inside = InsideDistance(m);
  const auto outside = OutsideDistance(m);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool shadowed = m.At(x - shadow, y - shadow);
      if ((outside[y * kW + x] > 0 && outside[y * kW + x] <= 6) || (!m.At(x, y) && shadowed)) {
        px[y * kW + x] = 0;
      }
    }
  }
  auto d = [&](int x, int y) { return (x < 0 || x >= kW || y < 0 || y >= kH) ? 0 : inside[y * kW + x]; };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int here = d(x, y);
      if (here == 0) continue;
      int lift = 0;
      if (here <= bevel * 3) {
        // The distance rises away from every edge, so its slope points inward: towards the
        // bottom right on edges that face the light from the top left.
        const int slope = (d(x + 1, y) - d(x - 1, y)) + (d(x, y + 1) - d(x, y - 1));
        lift = std::clamp(slope, -6, 6) * 2;
      }
      px[y * kW + x] = shade(Clamp(y - top, 0, height - 1), lift);
    }
  }
}

void DrawLogo(Pixels& px) {
  constexpr std::string_view kName = "ZORBULANS";
  constexpr int kCell = 4, kGap = 1, kTop = 12, kSlant = 1;
  const int height = kGlyphRows * kCell;
  const int width = TextWidth(kName, kCell, kGap) + height * kSlant / 4;
  Mask m;
  StampText(m, kName, (kW - width) / 2, kTop, kCell, kCell, kGap, kSlant);
  const int mid = height / 2;
  DrawBevelledText(px, m, kTop, height, 3, 3, [&](int fy, int lift) {
    // Chrome: the sky mirrored in the upper half, darkening to a horizon line at the middle,
    // where the ground's reflection starts bright and fades downward.
    if (fy < mid) return static_cast<uint8_t>(kChromeSky + Clamp(29 - fy * 22 / mid + lift, 0, 31));
    return static_cast<uint8_t>(kChromeGround + Clamp(31 - (fy - mid) * 20 / (height - mid) + lift, 0, 31));
  });
}

void DrawYear(Pixels& px) {
  constexpr std::string_view kYearText = "1994";
  constexpr int kCellW = 3, kCellH = 2, kGap = 1, kTop = 58;
  const int height = kGlyphRows * kCellH;
  const int width = TextWidth(kYearText, kCellW, kGap);
  Mask m;
  StampText(m, kYearText, (kW - width) / 2, kTop, kCellW, kCellH, kGap);
  DrawBevelledText(px, m, kTop, height, 2, 2, [&](int fy, int lift) {
    return static_cast<uint8_t>(kYear + Clamp(13 - fy * 8 / height + lift / 2, 0, 15));
  });
}

std::vector<uint8_t> Palette() {
  std::vector<uint8_t> pal(768, 0);
  Ramp(pal, kMountain, 15, {{2, 0, 8}, {10, 2, 20}, {26, 6, 32}, {46, 14, 40}, {63, 34, 40}});
  Ramp(pal, kSky, 64,
       {{0, 0, 6}, {2, 0, 14}, {10, 2, 26}, {24, 4, 34}, {42, 8, 38}, {56, 16, 32}, {62, 30, 24}, {63, 46, 20}});
  Ramp(pal, kSun, 32, {{63, 63, 30}, {63, 50, 12}, {63, 30, 14}, {63, 12, 34}});
  Ramp(pal, kFloor, 32, {{40, 10, 40}, {16, 2, 28}, {6, 0, 16}, {2, 0, 8}});
  Ramp(pal, kGrid, 32, {{44, 16, 48}, {34, 34, 60}, {20, 56, 63}, {40, 63, 63}});
  Ramp(pal, kChromeSky, 32, {{2, 4, 16}, {10, 18, 40}, {30, 44, 60}, {52, 60, 63}, {63, 63, 63}});
  Ramp(pal, kChromeGround, 32, {{8, 2, 4}, {30, 8, 8}, {56, 30, 6}, {63, 52, 20}, {63, 63, 48}});
  Ramp(pal, kYear, 16, {{16, 0, 12}, {48, 4, 36}, {63, 24, 40}, {63, 52, 44}, {63, 63, 60}});
  return pal;
}

std::vector<uint8_t> Title() {
  Pixels px(kPixels, 0);
  DrawSky(px);
  DrawSun(px);
  DrawRidges(px);
  DrawFloor(px);
  DrawLogo(px);
  DrawYear(px);
  return px;
}

}  // namespace
}  // namespace raster

std::vector<uint8_t> MakePalette() { return raster::Palette(); }

std::vector<uint8_t> MakeTitlePicture() { return raster::Title(); }

}  // namespace tool
