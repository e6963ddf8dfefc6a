// Masks of the screen and their chamfer distances, for the default data set's outlines, rims and bevels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lib/data/raster.h"

namespace tool::raster {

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

// The distance of every pixel of the mask to its edge, and of every pixel outside to the mask.
std::vector<int> InsideDistance(const Mask& m);
std::vector<int> OutsideDistance(const Mask& m);

// Box-filters the mask and thresholds it at half: the corners of the enlarged bitmap letters
// round off and their diagonals lose the sharpest steps.
Mask Smooth(const Mask& m, int radius);

}  // namespace tool::raster
