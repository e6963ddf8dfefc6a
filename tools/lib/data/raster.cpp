// The default data set's integer drawing: rounding, dither, its own generator, and its shapes.
#include "lib/data/raster.h"

#include <algorithm>

namespace tool::raster {
namespace {

// Integer drawing tools: the rounding and dither helpers turn levels into whole colour steps, and
// the shape tests answer whether a point lies inside. Sample maps a screen pixel into the square
// space of sixteenths that those tests share. They compare squares or cross-multiplied products,
// so no square root or fraction is needed.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

int64_t RoundDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }
// Division truncates towards zero, so negatives are rounded up in magnitude: -1 / 160 gives -1,
// not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int Clamp(int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, hi)); }

int64_t ISqrt(int64_t n) {
  if (n <= 0) return 0;
  int64_t r = 0;
  // Finds the root rounded down, one binary digit per pass, from the largest power of four that
  // fits.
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

int Bayer(int x, int y) { return kBayer[y & 3][x & 3]; }

// Level 20 gives 2 where the threshold is 12 or more, 4 pixels in 16, and 1 elsewhere.
int Dither(int level16, int x, int y) { return (level16 + Bayer(x, y)) >> 4; }

Pt Sample(int x, int y) { return {x * kSub + kSub / 2, (y * kSub + kSub / 2) * 6 / 5}; }

bool InEllipse(Pt p, Pt c, int rx, int ry) {
  const int64_t dx = p.x - c.x, dy = p.y - c.y, a = rx * kSub, b = ry * kSub;
  return dx * dx * b * b + dy * dy * a * a <= a * a * b * b;
}

bool InTurnedEllipse(Pt p, Pt c, int rx, int ry, int cos1024, int sin1024) {
  const int64_t dx = p.x - c.x, dy = p.y - c.y;
  // Turns the point back by the angle, so the upright test can serve.
  const Pt local{c.x + (dx * cos1024 + dy * sin1024) / 1024, c.y + (dy * cos1024 - dx * sin1024) / 1024};
  return InEllipse(local, c, rx, ry);
}

int64_t SegmentDistance2(Pt p, Pt a, Pt b) {
  const int64_t vx = b.x - a.x, vy = b.y - a.y, wx = p.x - a.x, wy = p.y - a.y;
  const int64_t len2 = vx * vx + vy * vy;
  const int64_t t = wx * vx + wy * vy;
  if (len2 == 0 || t <= 0) return wx * wx + wy * wy;
  if (t >= len2) return (p.x - b.x) * (p.x - b.x) + (p.y - b.y) * (p.y - b.y);
  // Between the ends, the cross product squared over the length squared is the perpendicular
  // distance squared, rounded down.
  const int64_t cross = wx * vy - wy * vx;
  return cross * cross / len2;
}

bool InCapsule(Pt p, Pt a, Pt b, int r) { return SegmentDistance2(p, a, b) <= int64_t{r * kSub} * (r * kSub); }

bool InPolygon(Pt p, std::initializer_list<Pt> poly) {
  bool inside = false;
  const Pt* v = poly.begin();
  const std::size_t n = poly.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    // Counting only one end as above makes a shared vertex count once and skips level edges.
    if ((v[i].y > p.y) != (v[j].y > p.y)) {
      // The edge crosses the horizontal through p; compare p.x with the crossing point.
      const int64_t lhs = (p.x - v[i].x) * (v[j].y - v[i].y);
      const int64_t rhs = (v[j].x - v[i].x) * (p.y - v[i].y);
      // Multiplying by a negative height difference reverses the comparison.
      if ((v[j].y > v[i].y) ? lhs < rhs : lhs > rhs) inside = !inside;
    }
  }
  return inside;
}

bool InRoundRect(Pt p, Pt lo, Pt hi, int r) {
  const int64_t rr = r * kSub;
  // Nearest point of the rectangle inset by r; each side must be at least 2r long, or clamp's
  // bounds cross.
  const int64_t cx = std::clamp(p.x, lo.x + rr, hi.x - rr), cy = std::clamp(p.y, lo.y + rr, hi.y - rr);
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y &&
         (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= rr * rr;
}

}  // namespace tool::raster
