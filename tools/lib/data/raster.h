// The default data set's drawing in whole numbers: rounding, dither, its own generator, and shapes in sixteenths of a
// pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// The pictures are drawn in integer arithmetic only, so that every machine writes the same
// bytes; these are their tools, apart from the rest of the tools' names.
namespace tool::raster {

inline constexpr int kW = 320;
inline constexpr int kH = 200;
inline constexpr std::size_t kPixels = kW * kH;
using Pixels = std::vector<uint8_t>;

// a / b rounded to nearest, halves away from zero; b > 0.
int64_t RoundDiv(int64_t a, int64_t b);
// a / b rounded down; b > 0.
int64_t FloorDiv(int64_t a, int64_t b);
int Clamp(int64_t v, int lo, int hi);
int64_t ISqrt(int64_t n);

// Ordered dither thresholds 0 to 15: a level with a fraction f/16 shows the upper colour on f
// of every 16 pixels, evenly spread.
int Bayer(int x, int y);
// A level in sixteenths, dithered to a whole step.
int Dither(int level16, int x, int y);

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

// Geometry in sixteenths of a square pixel. Mode 13h rows are 1.2 times as tall as a column is
// wide on a 4:3 screen, so the shapes live in a 320x240 square space and each screen pixel is
// sampled at its centre there.
inline constexpr int kSub = 16;

struct Pt {
  int64_t x, y;
};

// The centre of screen pixel (x, y) in the square space.
Pt Sample(int x, int y);
// A point given in whole square pixels.
constexpr Pt Sq(int x, int y) { return {x * kSub, y * kSub}; }

// Radii in square pixels.
bool InEllipse(Pt p, Pt c, int rx, int ry);
// An ellipse turned by the angle whose cosine and sine are cos1024 / 1024 and sin1024 / 1024.
bool InTurnedEllipse(Pt p, Pt c, int rx, int ry, int cos1024, int sin1024);
// Squared distance from p to the segment ab, in sixteenths squared.
int64_t SegmentDistance2(Pt p, Pt a, Pt b);
// A thick line with round ends; r in square pixels.
bool InCapsule(Pt p, Pt a, Pt b, int r);
bool InPolygon(Pt p, std::initializer_list<Pt> poly);
bool InRoundRect(Pt p, Pt lo, Pt hi, int r);

}  // namespace tool::raster
