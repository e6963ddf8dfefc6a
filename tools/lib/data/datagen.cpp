// The default data set, drawn in integer arithmetic only so that every machine writes the same bytes.
#include "lib/data/datagen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <system_error>

#include "gfx/rle_encode.h"
#include "lib/files/input_file.h"
#include "lib/files/output_file.h"
#include "lib/text_format.h"

namespace tool {
namespace {

constexpr int kW = 320;
constexpr int kH = 200;
constexpr std::size_t kPixels = kW * kH;
using Pixels = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Integer helpers

// a / b rounded to nearest, halves away from zero; b > 0.
int64_t RoundDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }
// a / b rounded down; b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int Clamp(int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, hi)); }

int64_t ISqrt(int64_t n) {
  if (n <= 0) return 0;
  int64_t r = 0;
  for (int64_t bit = int64_t{1} << 62; bit > 0; bit >>= 2) {
    if (n >= r + bit) {
      n -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return r;
}

// Ordered dither thresholds 0 to 15: a level with a fraction f/16 shows the upper colour on f
// of every 16 pixels, evenly spread.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
int Bayer(int x, int y) { return kBayer[y & 3][x & 3]; }

// A level in sixteenths, dithered to a whole step.
int Dither(int level16, int x, int y) { return (level16 + Bayer(x, y)) >> 4; }

// Our own seeded generator, so that star fields and ridges come out the same everywhere.
class Prng {
 public:
  explicit Prng(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // 0 to n - 1.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>((uint64_t{Next()} * static_cast<uint64_t>(n)) >> 24); }

 private:
  uint32_t state_;
};

// ---------------------------------------------------------------------------------------------
// Geometry in sixteenths of a square pixel. Mode 13h rows are 1.2 times as tall as a column is
// wide on a 4:3 screen, so the shapes live in a 320x240 square space and each screen pixel is
// sampled at its centre there.

constexpr int kSub = 16;

struct Pt {
  int64_t x, y;
};

Pt Sample(int x, int y) { return {x * kSub + kSub / 2, (y * kSub + kSub / 2) * 6 / 5}; }
// A point given in whole square pixels.
constexpr Pt Sq(int x, int y) { return {x * kSub, y * kSub}; }

// Radii in square pixels.
bool InEllipse(Pt p, Pt c, int rx, int ry) {
  const int64_t dx = p.x - c.x, dy = p.y - c.y, a = rx * kSub, b = ry * kSub;
  return dx * dx * b * b + dy * dy * a * a <= a * a * b * b;
}

// An ellipse turned by the angle whose cosine and sine are cos1024 / 1024 and sin1024 / 1024.
bool InTurnedEllipse(Pt p, Pt c, int rx, int ry, int cos1024, int sin1024) {
  const int64_t dx = p.x - c.x, dy = p.y - c.y;
  const Pt local{c.x + (dx * cos1024 + dy * sin1024) / 1024, c.y + (dy * cos1024 - dx * sin1024) / 1024};
  return InEllipse(local, c, rx, ry);
}

// Squared distance from p to the segment ab, in sixteenths squared.
int64_t SegmentDistance2(Pt p, Pt a, Pt b) {
  const int64_t vx = b.x - a.x, vy = b.y - a.y, wx = p.x - a.x, wy = p.y - a.y;
  const int64_t len2 = vx * vx + vy * vy;
  const int64_t t = wx * vx + wy * vy;
  if (len2 == 0 || t <= 0) return wx * wx + wy * wy;
  if (t >= len2) return (p.x - b.x) * (p.x - b.x) + (p.y - b.y) * (p.y - b.y);
  const int64_t cross = wx * vy - wy * vx;
  return cross * cross / len2;
}

// A thick line with round ends; r in square pixels.
bool InCapsule(Pt p, Pt a, Pt b, int r) { return SegmentDistance2(p, a, b) <= int64_t{r * kSub} * (r * kSub); }

bool InPolygon(Pt p, std::initializer_list<Pt> poly) {
  bool inside = false;
  const Pt* v = poly.begin();
  const std::size_t n = poly.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    if ((v[i].y > p.y) != (v[j].y > p.y)) {
      // The edge crosses the horizontal through p; compare p.x with the crossing point.
      const int64_t lhs = (p.x - v[i].x) * (v[j].y - v[i].y);
      const int64_t rhs = (v[j].x - v[i].x) * (p.y - v[i].y);
      if ((v[j].y > v[i].y) ? lhs < rhs : lhs > rhs) inside = !inside;
    }
  }
  return inside;
}

bool InRoundRect(Pt p, Pt lo, Pt hi, int r) {
  const int64_t rr = r * kSub;
  const int64_t cx = std::clamp(p.x, lo.x + rr, hi.x - rr), cy = std::clamp(p.y, lo.y + rr, hi.y - rr);
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y &&
         (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= rr * rr;
}

// ---------------------------------------------------------------------------------------------
// Screen masks and distances

struct Mask {
  std::vector<uint8_t> on = std::vector<uint8_t>(kPixels, 0);
  bool At(int x, int y) const { return x >= 0 && x < kW && y >= 0 && y < kH && on[y * kW + x]; }
  void Set(int x, int y) {
    if (x >= 0 && x < kW && y >= 0 && y < kH) on[y * kW + x] = 1;
  }
};

// Chamfer distances (3 for a step along a row or column, 4 for a diagonal one): for every pixel
// where inside(x, y) holds, the distance to the nearest pixel where it does not; 0 elsewhere.
// Off-screen counts as "not inside".
template <typename Pred>
std::vector<int> ChamferDistance(Pred inside) {
  constexpr int kFar = 1 << 20;
  std::vector<int> d(kPixels);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) d[y * kW + x] = inside(x, y) ? kFar : 0;
  }
  auto get = [&](int x, int y) { return (x < 0 || x >= kW || y < 0 || y >= kH) ? 0 : d[y * kW + x]; };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      int& v = d[y * kW + x];
      if (v == 0) continue;
      v = std::min({v, get(x - 1, y) + 3, get(x, y - 1) + 3, get(x - 1, y - 1) + 4, get(x + 1, y - 1) + 4});
    }
  }
  for (int y = kH - 1; y >= 0; --y) {
    for (int x = kW - 1; x >= 0; --x) {
      int& v = d[y * kW + x];
      if (v == 0) continue;
      v = std::min({v, get(x + 1, y) + 3, get(x, y + 1) + 3, get(x + 1, y + 1) + 4, get(x - 1, y + 1) + 4});
    }
  }
  return d;
}

std::vector<int> InsideDistance(const Mask& m) {
  return ChamferDistance([&](int x, int y) { return m.At(x, y); });
}
std::vector<int> OutsideDistance(const Mask& m) {
  return ChamferDistance([&](int x, int y) { return !m.At(x, y); });
}

// Box-filters the mask and thresholds it at half: the corners of the enlarged bitmap letters
// round off and their diagonals lose the sharpest steps.
Mask Smooth(const Mask& m, int radius) {
  Mask out;
  const int side = 2 * radius + 1;
  const int half = side * side / 2;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      int sum = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) sum += m.At(x + dx, y + dy);
      }
      if (sum > half) out.Set(x, y);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// A bold bitmap alphabet, 9 cells tall, for the logo and the lettering in the pictures

struct Glyph {
  char ch;
  const char* rows[9];
};

constexpr Glyph kGlyphs[] = {
    {'A', {"  ###  ", " ##### ", "### ###", "##   ##", "##   ##", "#######", "#######", "##   ##", "##   ##"}},
    {'B', {"###### ", "#######", "##   ##", "##  ## ", "###### ", "##   ##", "##   ##", "#######", "###### "}},
    {'E', {"#######", "#######", "##     ", "##     ", "###### ", "###### ", "##     ", "#######", "#######"}},
    {'G', {" ######", "#######", "##     ", "##     ", "## ####", "## ####", "##   ##", "#######", " ######"}},
    {'I', {"####", "####", " ## ", " ## ", " ## ", " ## ", " ## ", "####", "####"}},
    {'L', {"##     ", "##     ", "##     ", "##     ", "##     ", "##     ", "##     ", "#######", "#######"}},
    {'N', {"##   ##", "###  ##", "###  ##", "#### ##", "## ####", "##  ###", "##  ###", "##   ##", "##   ##"}},
    {'O', {" ##### ", "#######", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "#######", " ##### "}},
    {'R', {"###### ", "#######", "##   ##", "##   ##", "#######", "###### ", "##  ## ", "##   ##", "##   ##"}},
    {'S', {" ######", "#######", "##     ", "###### ", " ######", "     ##", "     ##", "#######", "###### "}},
    {'T', {"######", "######", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  "}},
    {'U', {"##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "#######", " ##### "}},
    {'Z', {"#######", "#######", "    ###", "   ### ", " ##### ", " ###   ", "###    ", "#######", "#######"}},
    {'1', {"  ###  ", " ####  ", "## ##  ", "   ##  ", "   ##  ", "   ##  ", "   ##  ", "#######", "#######"}},
    {'4', {"   ### ", "  #### ", " ## ## ", "##  ## ", "#######", "#######", "    ## ", "    ## ", "    ## "}},
    {'9', {" ##### ", "#######", "##   ##", "##   ##", "#######", " ######", "     ##", "#######", " ##### "}},
    {'!', {"##", "##", "##", "##", "##", "##", "  ", "##", "##"}},
};
constexpr int kGlyphRows = 9;

const Glyph& FindGlyph(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.ch == c) return g;
  }
  std::fprintf(stderr, "datagen: no glyph for '%c'\n", c);
  std::abort();
}

int GlyphColumns(char c) { return static_cast<int>(std::strlen(FindGlyph(c).rows[0])); }

// Width in pixels of text drawn with cells cellW wide and gap cells between letters.
int TextWidth(std::string_view text, int cellW, int gap) {
  int cells = 0;
  for (char c : text) cells += GlyphColumns(c) + gap;
  return (cells - gap) * cellW;
}

// Sets the cells of text into m, top-left at (x0, y0); each row of cells moves slant/4 pixels
// right per pixel row it stands above the baseline, for an italic lean.
void StampText(Mask& m, std::string_view text, int x0, int y0, int cellW, int cellH, int gap, int slant = 0) {
  int cx = x0;
  const int height = kGlyphRows * cellH;
  for (char c : text) {
    const Glyph& g = FindGlyph(c);
    const int cols = GlyphColumns(c);
    for (int row = 0; row < kGlyphRows; ++row) {
      for (int col = 0; col < cols; ++col) {
        if (g.rows[row][col] != '#') continue;
        for (int py = 0; py < cellH; ++py) {
          const int y = y0 + row * cellH + py;
          const int lean = (height - 1 - (y - y0)) * slant / 4;
          for (int px = 0; px < cellW; ++px) m.Set(cx + col * cellW + px + lean, y);
        }
      }
    }
    cx += (cols + gap) * cellW;
  }
}

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
// Picture 2: a waving figure. Part k (colour k) lights at the k-th grey ramp, so the parts are
// numbered from the feet up and end with the eyes and the antennae.

int FigurePart(Pt p) {
  p.x += 8 * kSub;  // drawn 8 pixels further left, to leave the bubble room
  // Almond eyes, slanting up and out.
  if (InTurnedEllipse(p, Sq(88, 80), 17, 8, 887, 512)) return 13;
  if (InTurnedEllipse(p, Sq(132, 80), 17, 8, 887, -512)) return 14;
  // A big dome narrowing to a small chin.
  if (InEllipse(p, Sq(110, 66), 44, 40) || InPolygon(p, {Sq(67, 72), Sq(153, 72), Sq(124, 112), Sq(96, 112)}) ||
      InEllipse(p, Sq(110, 110), 15, 6)) {
    return 12;
  }
  if (InCapsule(p, Sq(100, 34), Sq(84, 8), 2) || InEllipse(p, Sq(83, 6), 6, 6) ||
      InCapsule(p, Sq(120, 34), Sq(136, 8), 2) || InEllipse(p, Sq(137, 6), 6, 6)) {
    return 15;
  }
  if (InCapsule(p, Sq(110, 112), Sq(110, 128), 6)) return 11;
  // The raised arm, waving: hand with four fingers and a thumb, forearm, upper arm.
  if (InEllipse(p, Sq(41, 88), 10, 11) || InCapsule(p, Sq(38, 84), Sq(24, 70), 3) ||
      InCapsule(p, Sq(40, 82), Sq(34, 62), 3) || InCapsule(p, Sq(43, 82), Sq(48, 62), 3) ||
      InCapsule(p, Sq(46, 84), Sq(58, 70), 3) || InCapsule(p, Sq(48, 92), Sq(60, 88), 3)) {
    return 10;
  }
  if (InCapsule(p, Sq(62, 132), Sq(44, 98), 5)) return 9;
  if (InCapsule(p, Sq(92, 140), Sq(62, 132), 6)) return 8;
  // The hanging arm and its hand.
  if (InEllipse(p, Sq(147, 196), 8, 9) || InCapsule(p, Sq(143, 200), Sq(140, 212), 3) ||
      InCapsule(p, Sq(148, 202), Sq(148, 215), 3) || InCapsule(p, Sq(152, 200), Sq(156, 211), 3)) {
    return 7;
  }
  if (InCapsule(p, Sq(128, 140), Sq(142, 164), 6) || InCapsule(p, Sq(142, 164), Sq(146, 188), 5)) return 6;
  if (InEllipse(p, Sq(110, 160), 26, 34)) return 5;
  if (InCapsule(p, Sq(120, 186), Sq(126, 222), 7)) return 4;
  if (InCapsule(p, Sq(100, 186), Sq(94, 222), 7)) return 3;
  if (InEllipse(p, Sq(133, 226), 14, 7)) return 2;
  if (InEllipse(p, Sq(87, 226), 14, 7)) return 1;
  return 0;
}

constexpr uint8_t kOutline = 16;  // every colour from 16 up stays black once the act is in grey
constexpr uint8_t kBubble = 17;
constexpr uint8_t kLettering = 18;

// ---------------------------------------------------------------------------------------------
// Picture 3: a skull. Colours 1 to 9 are its bones from the crown down to the jaw, 10 and 12
// the eyes with 11, the nose, between them, and 13 the name under it: the order in which the
// ramps darken them. 14 and 15 are highlights and teeth, grey 40 throughout.

constexpr Pt kSkullCentre = Sq(160, 104);
constexpr int kSkullRx = 100;
constexpr int kSkullRy = 130;
constexpr uint8_t kSkullLight = 14;
constexpr uint8_t kSkullGleam = 15;
constexpr uint8_t kTeeth = 15;
constexpr uint8_t kNose = 11;
constexpr uint8_t kName = 13;
constexpr uint8_t kSkullShadow = 20;  // black from the moment the act turns grey

// A zigzag of the given amplitude in sixteenths, for the seams of the skull.
int64_t Zigzag(int64_t t, int amplitude) {
  const int64_t period = 10 * kSub;
  const int64_t m = t - FloorDiv(t, period) * period;
  return (m < period / 2 ? m : period - m) * amplitude * 4 / period - amplitude;
}

bool InTooth(Pt p) {
  // Upper row of eight, lower row of seven, each tooth rounded at its free end.
  for (int i = 0; i < 8; ++i) {
    if (InRoundRect(p, Sq(129 + 8 * i, 160), Sq(135 + 8 * i, 181), 2)) return true;
  }
  for (int i = 0; i < 7; ++i) {
    if (InRoundRect(p, Sq(133 + 8 * i, 183), Sq(139 + 8 * i, 199), 2)) return true;
  }
  return false;
}

constexpr Pt kLeftEye = Sq(127, 120);
constexpr Pt kRightEye = Sq(193, 120);

// The eye sockets, tilted outward and down, flattened by the brow.
bool InSocket(Pt p) {
  return (InTurnedEllipse(p, Sq(126, 118), 27, 22, 1002, 213) ||
          InTurnedEllipse(p, Sq(194, 118), 27, 22, 1002, -213)) &&
         p.y > Sq(0, 98).y;
}

int SkullPart(Pt p) {
  if (InEllipse(p, kLeftEye, 8, 8)) return 10;
  if (InEllipse(p, kRightEye, 8, 8)) return 12;
  if (InSocket(p)) return 0;
  if (InPolygon(p, {Sq(160, 138), Sq(171, 158), Sq(168, 167), Sq(160, 162), Sq(152, 167), Sq(149, 158)})) {
    return kNose;
  }
  if (InTooth(p)) return kTeeth;
  const bool cranium = InEllipse(p, Sq(160, 84), 80, 74);
  const bool cheeks = InEllipse(p, Sq(160, 128), 80, 26);
  const bool upperJaw =
      InPolygon(p, {Sq(116, 120), Sq(204, 120), Sq(200, 168), Sq(188, 182), Sq(132, 182), Sq(120, 168)});
  const bool lowerJaw =
      InPolygon(p, {Sq(110, 148), Sq(210, 148), Sq(207, 190), Sq(188, 208), Sq(132, 208), Sq(113, 190)});
  if (lowerJaw && !upperJaw && !cheeks && !cranium) {
    if (p.x < Sq(146, 0).x) return 7;
    return p.x < Sq(174, 0).x ? 8 : 9;
  }
  if (!cranium && !cheeks && !upperJaw) return 0;
  // The crown's seam follows the curve of the skull; the one between its halves runs up from it.
  const int64_t dx = (p.x - kSkullCentre.x) / kSub;
  const int64_t crown = Sq(0, 34).y + dx * dx * kSub / 200 + Zigzag(p.x, 3 * kSub);
  const int64_t midline = kSkullCentre.x + Zigzag(p.y, 3 * kSub);
  if (p.y < crown) return p.x < midline ? 1 : 2;
  if (p.y < Sq(0, 104).y) return 3;
  if (p.x < Sq(132, 0).x) return 4;
  if (p.x >= Sq(188, 0).x) return 5;
  return 6;
}

// Where two labels meet: black seams along the skull's sutures and around every hole, tooth and
// bone edge; the bony plates of the face join without one.
bool SkullSeam(int a, int b) {
  if (a == b) return false;
  if (a > b) std::swap(a, b);
  if (a == 0 || b >= 10) return true;
  if (a <= 3 && b <= 3) return true;  // the crown's halves and the forehead
  return b >= 7 && a < 7;             // the lower jaw against the rest
}

// Vertical stripes over rows 1 to 4 and 195 to 198, mirrored about the middle. After the melt
// row 1 hangs down the whole screen: mostly black with dark grey bars, thin light grey and red
// lines, so that the greetings' white text reads on it.
void DrawBands(Pixels& px) {
  std::array<uint8_t, kW> row{};
  struct Stripe {
    int width;
    int kind;  // 0 black, 1 dark grey, 2 light grey 14, 3 red, 4 light grey 15
  };
  constexpr Stripe kMotif[] = {{6, 0}, {3, 1}, {1, 0}, {1, 2}, {1, 0}, {3, 1}, {5, 0}, {1, 3}, {5, 0}, {1, 4}, {5, 0}};
  constexpr uint8_t kReds[] = {10, 12, 13};
  int x = 0;
  for (int rep = 0; x < kW / 2; ++rep) {
    for (std::size_t k = 0; k < std::size(kMotif); ++k) {
      const Stripe& s = kMotif[k];
      // The dark bars vary from one repeat to the next, so the streaks do not look ruled.
      const int width = s.kind == 1 ? 1 + static_cast<int>((rep * 3 + k) % 5) : s.width;
      const uint8_t colour = s.kind == 0   ? 0
                             : s.kind == 1 ? static_cast<uint8_t>(1 + (rep * 2 + x) % 9)
                             : s.kind == 2 ? 14
                             : s.kind == 3 ? kReds[rep % 3]
                                           : 15;
      for (int i = 0; i < width && x < kW / 2; ++i, ++x) row[x] = colour;
    }
  }
  for (int i = 0; i < kW / 2; ++i) row[kW - 1 - i] = row[i];
  for (int y : {1, 2, 3, 4, 195, 196, 197, 198}) std::copy(row.begin(), row.end(), px.begin() + y * kW);
}

}  // namespace

std::vector<uint8_t> MakePalette() {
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

std::vector<uint8_t> MakeTitlePicture() {
  Pixels px(kPixels, 0);
  DrawSky(px);
  DrawSun(px);
  DrawRidges(px);
  DrawFloor(px);
  DrawLogo(px);
  DrawYear(px);
  return px;
}

std::vector<uint8_t> MakeFigurePicture() {
  Pixels part(kPixels);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) part[y * kW + x] = static_cast<uint8_t>(FigurePart(Sample(x, y)));
  }
  Pixels px = part;
  // Outlines on both sides of every border between parts or against the background.
  auto label = [&](int x, int y) { return (x < 0 || x >= kW || y < 0 || y >= kH) ? 0 : part[y * kW + x]; };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int l = label(x, y);
      if (l != label(x + 1, y) || l != label(x, y + 1) || l != label(x - 1, y) || l != label(x, y - 1)) {
        px[y * kW + x] = kOutline;
      }
    }
  }
  // A mouth, drawn only in outline colour.
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (InCapsule(Sample(x, y), Sq(93, 103), Sq(111, 103), 1)) px[y * kW + x] = kOutline;
    }
  }
  // The speech bubble and the saucer he came in: invisible on black, they appear when the
  // background turns grey.
  Mask saucer;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Pt p = Sample(x, y);
      if (InEllipse(p, Sq(250, 196), 56, 13) || (InEllipse(p, Sq(250, 188), 26, 20) && p.y < Sq(0, 190).y) ||
          InPolygon(p, {Sq(214, 204), Sq(286, 204), Sq(270, 216), Sq(230, 216)})) {
        saucer.Set(x, y);
      }
    }
  }
  const auto hull = InsideDistance(saucer);
  for (std::size_t i = 0; i < kPixels; ++i) {
    if (hull[i] > 0 && hull[i] <= 4) px[i] = kOutline;
  }
  for (int i = 0; i < 7; ++i) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (InEllipse(Sample(x, y), Sq(214 + 12 * i, 197), 3, 3)) px[y * kW + x] = kOutline;
      }
    }
  }

  Mask bubble;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Pt p = Sample(x, y);
      if (InRoundRect(p, Sq(152, 18), Sq(316, 96), 18) || InPolygon(p, {Sq(170, 86), Sq(198, 86), Sq(146, 118)})) {
        bubble.Set(x, y);
      }
    }
  }
  const auto rim = InsideDistance(bubble);
  for (std::size_t i = 0; i < kPixels; ++i) {
    if (rim[i] > 0 && rim[i] <= 6) px[i] = kBubble;
  }
  constexpr std::string_view kWord = "GREETINGS!";
  Mask word;
  StampText(word, kWord, 234 - TextWidth(kWord, 2, 1) / 2, 34, 2, 3, 1);
  for (std::size_t i = 0; i < kPixels; ++i) {
    if (word.on[i]) px[i] = kLettering;
  }
  return px;
}

std::vector<uint8_t> MakeSkullPicture() {
  Pixels part(kPixels, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) part[y * kW + x] = static_cast<uint8_t>(SkullPart(Sample(x, y)));
  }
  // The name plate under the jaw.
  constexpr std::string_view kPlate = "ZORBULANS";
  Mask name;
  StampText(name, kPlate, (kW - TextWidth(kPlate, 2, 1)) / 2, 176, 2, 2, 1);
  for (std::size_t i = 0; i < kPixels; ++i) {
    if (name.on[i]) part[i] = kName;
  }
  Pixels px = part;
  auto label = [&](int x, int y) { return (x < 0 || x >= kW || y < 0 || y >= kH) ? 0 : part[y * kW + x]; };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int l = label(x, y);
      if (l == 0) {
        // A sparse glow around each eye, red with it at the end.
        const Pt p = Sample(x, y);
        if (InSocket(p)) {
          for (const auto& [eye, colour] : {std::pair{kLeftEye, 10}, {kRightEye, 12}}) {
            if ((InEllipse(p, eye, 11, 11) && Bayer(x, y) < 6) || (InEllipse(p, eye, 15, 15) && Bayer(x, y) < 2)) {
              px[y * kW + x] = static_cast<uint8_t>(colour);
            }
          }
        }
        // A rim around the name, seen only while the background is grey.
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (label(x + dx, y + dy) == kName) px[y * kW + x] = kSkullShadow;
          }
        }
        continue;
      }
      const Pt p = Sample(x, y);
      uint8_t c = static_cast<uint8_t>(l);
      if (l <= 9) {
        // Light from the upper left and the front, on the skull taken as one big ellipsoid.
        const int64_t u = (p.x - kSkullCentre.x) * 1024 / (kSkullRx * kSub);
        const int64_t v = (p.y - kSkullCentre.y) * 1024 / (kSkullRy * kSub);
        const int64_t w = ISqrt(std::max<int64_t>(0, 1024 * 1024 - u * u - v * v));
        const int64_t lit = (-400 * u - 400 * v + 825 * w) / 1024;
        const int high16 = Clamp((lit - 800) * 12 / 200, 0, 12);
        const int shade16 = Clamp((620 - lit) * 16 / 360, 0, 11);
        if (lit > 1000) {
          c = kSkullGleam;
        } else if (Bayer(x, y) < high16) {
          c = kSkullLight;
        } else if (Bayer(x, y) < shade16) {
          c = kSkullShadow;
        }
      }
      if (l != kName) {
        for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x, y + 1}, {x - 1, y}, {x, y - 1}}) {
          const int n = label(nx, ny);
          if (n != kName && SkullSeam(l, n)) c = kSkullShadow;
        }
      }
      px[y * kW + x] = c;
    }
  }
  DrawBands(px);
  return px;
}

std::vector<DataFile> MakeDataSet() {
  std::vector<DataFile> files;
  files.push_back({"data.000", MakePalette()});
  files.push_back({"data.001", EncodePicture(MakeTitlePicture())});
  files.push_back({"data.002", EncodePicture(MakeFigurePicture())});
  files.push_back({"data.003", EncodePicture(MakeSkullPicture())});
  return files;
}

std::string WriteDataSet(const std::string& dir, bool replace) {
  // The folders this call makes, removed again should it fail: a failed mkdata leaves the file
  // system as it found it.
  std::vector<std::filesystem::path> made;
  const auto undo = [&made](const std::string& error) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
    return error;
  };
  std::filesystem::path folder;
  for (const auto& part : std::filesystem::path(dir)) {
    folder /= part;
    if (mkdir(folder.c_str(), 0777) == 0) {
      made.push_back(folder);
    } else if (struct stat st{}; errno != EEXIST || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return undo("cannot create directory " + Quoted(dir) + ": " + std::strerror(errno == EEXIST ? ENOTDIR : errno));
    }
  }
  const std::vector<DataFile> files = MakeDataSet();
  // A user's own files are not overwritten unasked; the default set's own are kept as they are.
  std::vector<std::string> own;
  std::vector<const DataFile*> wanted;
  for (const DataFile& f : files) {
    const std::string path = (std::filesystem::path(dir) / f.name).string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      wanted.push_back(&f);
      continue;
    }
    // What is no regular file is nobody's data; writing it fails with its own message.
    if (!S_ISREG(st.st_mode)) {
      wanted.push_back(&f);
      continue;
    }
    std::string ignored;
    InputFile in;
    std::vector<uint8_t> bytes;
    const bool same = static_cast<std::size_t>(st.st_size) == f.bytes.size() && in.Open(path, ignored) &&
                      in.ReadUpTo(f.bytes.size(), bytes, ignored) && bytes == f.bytes;
    if (same) continue;
    if (!replace) own.push_back(path);
    wanted.push_back(&f);
  }
  if (!own.empty()) {
    return undo(own.size() == 1 ? Quoted(own.front()) + " differs from the default set: give --force to replace it"
                                : Quoted(own.front()) + " and " + std::to_string(own.size() - 1) +
                                      " more differ from the default set: give --force to replace them");
  }
  // All the files are complete before the first takes its name.
  std::vector<std::unique_ptr<OutputFile>> outputs;
  std::string error;
  for (const DataFile* f : wanted) {
    outputs.push_back(std::make_unique<OutputFile>());
    const std::string path = (std::filesystem::path(dir) / f->name).string();
    if (!outputs.back()->Open(path, error) || !outputs.back()->Write(f->bytes, error)) {
      outputs.clear();
      return undo(error);
    }
  }
  for (auto& out : outputs) {
    if (!out->Close(error)) {
      outputs.clear();
      return undo(error);
    }
  }
  for (auto& out : outputs) {
    if (!out->Commit(error)) return error;
  }
  return "";
}

}  // namespace tool
