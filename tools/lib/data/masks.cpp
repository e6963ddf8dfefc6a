// Masks of the screen: the distances from their edges, and a smoothing of their steps.
#include "lib/data/masks.h"

namespace tool::raster {

std::vector<int> InsideDistance(const Mask& m) {
  return ChamferDistance([&](int x, int y) { return m.At(x, y); });
}
std::vector<int> OutsideDistance(const Mask& m) {
  return ChamferDistance([&](int x, int y) { return !m.At(x, y); });
}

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

}  // namespace tool::raster
