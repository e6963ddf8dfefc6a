// Sharp scaling on the processor: replication to a whole multiple, then a linear fit.
#include "platform/sharp_scaler.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Mixes two pixels channel by channel, weight (0 to 256) of b; two channels per multiply, so
// each lane holds at most 255 * 256 and never spills into the next.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t low = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
  const uint32_t high = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
  return low | high;
}

}  // namespace

Area FitPicture(int width, int height, ScaleMode mode, int sourceWidth, int sourceHeight) {
  if (mode == ScaleMode::kInteger) {
    // Down multiple b and across a: each pixel b/a as tall as wide, as near the 4:3 screen's
    // pixel (4/3 of the source's shape) as whole numbers allow, the largest that fits.
    for (int64_t b = std::max(1, height / sourceHeight); b >= 1; --b) {
      const int64_t a = std::max<int64_t>(1, (2 * b * 4 * sourceHeight + 3 * sourceWidth) / (2 * 3 * sourceWidth));
      if (a * sourceWidth <= width || b == 1) {
        const int w = static_cast<int>(std::min<int64_t>(a * sourceWidth, width));
        const int h = static_cast<int>(std::min<int64_t>(b * sourceHeight, height));
        return Area{(width - w) / 2, (height - h) / 2, w, h};
      }
    }
  }
  // Every 320x200 mode was shown on a 4:3 monitor, so each pixel is 1.2 times as tall as it is
  // wide. The picture fills the window along one side and is centred along the other.
  int w = width;
  int h = (width * 3 + 2) / 4;
  if (h > height) {
    h = height;
    w = std::min(width, (height * 4 + 1) / 3);
  }
  return Area{(width - w) / 2, (height - h) / 2, w, h};
}

std::vector<SharpScaler::Tap> SharpScaler::Taps(int size, int source, bool nearest) {
  if (nearest) {
    std::vector<Tap> taps(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
      const auto at =
          static_cast<uint16_t>((2 * static_cast<int64_t>(i) + 1) * source / (2 * static_cast<int64_t>(size)));
      taps[static_cast<std::size_t>(i)] = Tap{at, at, 0};
    }
    return taps;
  }
  const int64_t multiple = (size + source - 1) / source;
  const int64_t scaled = source * multiple;
  std::vector<Tap> taps(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    // The centre of host pixel i in the replicated picture, in its pixels from the first
    // pixel's centre: ((i + 1/2) * scaled / size) - 1/2, as an exact fraction.
    const int64_t numerator = (2 * i + 1) * scaled - size;
    const int64_t denominator = 2 * static_cast<int64_t>(size);
    const int64_t texel = numerator / denominator;
    const auto fraction = static_cast<uint32_t>((numerator % denominator) * 256 / denominator);
    const int64_t next = std::min(texel + 1, scaled - 1);
    Tap& tap = taps[static_cast<std::size_t>(i)];
    tap.first = static_cast<uint16_t>(texel / multiple);
    tap.second = static_cast<uint16_t>(next / multiple);
    tap.weight = tap.first == tap.second ? 0 : fraction;
  }
  return taps;
}

void SharpScaler::Resize(int width, int height, bool nearest) {
  if (width == width_ && height == height_ && nearest == nearest_) return;
  width_ = width;
  height_ = height;
  nearest_ = nearest;
  columns_ = Taps(width, sourceWidth_, nearest);
  rows_ = Taps(height, sourceHeight_, nearest);
  lines_.assign(static_cast<std::size_t>(width) * sourceHeight_, 0);
}

void SharpScaler::Scale(const uint8_t* pixels, const uint32_t* colours, uint8_t* dest, int pitch) {
  for (int y = 0; y < sourceHeight_; ++y) {
    const uint8_t* source = pixels + static_cast<std::ptrdiff_t>(y) * sourceWidth_;
    uint32_t* line = &lines_[static_cast<std::size_t>(y) * width_];
    for (int x = 0; x < width_; ++x) {
      const Tap& tap = columns_[x];
      const uint32_t a = colours[source[tap.first]];
      line[x] = tap.weight ? Mix(a, colours[source[tap.second]], tap.weight) : a;
    }
  }
  for (int y = 0; y < height_; ++y) {
    const Tap& tap = rows_[y];
    auto* out = reinterpret_cast<uint32_t*>(dest + static_cast<std::ptrdiff_t>(y) * pitch);
    const uint32_t* a = &lines_[static_cast<std::size_t>(tap.first) * width_];
    if (!tap.weight) {
      std::memcpy(out, a, static_cast<std::size_t>(width_) * sizeof(uint32_t));
      continue;
    }
    const uint32_t* b = &lines_[static_cast<std::size_t>(tap.second) * width_];
    for (int x = 0; x < width_; ++x) out[x] = Mix(a[x], b[x], tap.weight);
  }
}

}  // namespace platform
