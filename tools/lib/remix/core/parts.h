// The remix's steps, shared between its files: the fit, picture 1's colours, the layers of pictures 2 and 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/remix/core/remix.h"

namespace remix::detail {

inline constexpr int kW = 320;
inline constexpr int kH = 200;
inline constexpr std::size_t kPixels = std::size_t{kW} * kH;

// A screen of 8-bit RGB, three bytes a pixel, row-major.
using Rgb = std::vector<uint8_t>;

// The picture fitted to the screen and laid over black: each pixel the mean of the area of the
// picture that it covers, weighted by how much of each source pixel lies in it.
Rgb FitArea(const Picture& picture, Fit fit);
// The same, each pixel the source pixel under its centre: a layer map keeps its colours.
Rgb FitNearest(const Picture& picture, Fit fit);
// The picture's distinct colours over black, packed as 0xRRGGBB, when there are at most max;
// nothing when there are more.
std::optional<std::vector<uint32_t>> FewColours(const Picture& picture, int max);

struct Quantised {
  std::vector<uint8_t> palette;  // 768 bytes of 6-bit levels
  std::vector<uint8_t> indices;  // one a pixel
  int used = 0;
  int psnrCentiDb = 0;
  int addedTopEntry = -1;
};
std::optional<Quantised> QuantiseTitle(const Rgb& screen, Dither dither, int strength, std::string& error);

struct Layered {
  std::vector<uint8_t> layers;  // one a pixel, 0 to 15
  int used = 0;
  int psnrCentiDb = 0;
};
// figure: picture 3, whose layers 1 to 13 rise and whose 14 and 15 stand out last.
Layered LayerPicture(const Rgb& screen, Order order, bool figure);
// A screen of at most 16 colours, the colours given: the darkest is the background, the others
// are layers in the order chosen.
Layered LayerMap(const Rgb& screen, const std::vector<uint32_t>& colours, Order order);

// Grey as the eye weighs it, 0 to 255.
inline int Luma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b + 128) >> 8; }
// 10 log10(peak^2 / mean square error), in hundredths of a dB; -1 for no error.
int PsnrCentiDb(uint64_t squaredError, uint64_t samples);

}  // namespace remix::detail
