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
  return FitFourThree(width, height);
}

Area FitFourThree(int width, int height, int step) {
  // The multiple of step nearest num / den, halves up.
  const auto nearest = [step](int64_t num, int64_t den) { return (2 * num + step * den) / (2 * step * den) * step; };
  int64_t w = width;
  int64_t h = height;
  if (int64_t{width} * 3 >= int64_t{height} * 4) {
    w = std::min<int64_t>(width, nearest(int64_t{height} * 4, 3));
  } else {
    h = std::min<int64_t>(height, nearest(int64_t{width} * 3, 4));
  }
  w = std::max<int64_t>(w, 1);
  h = std::max<int64_t>(h, 1);
  return Area{static_cast<int>((width - w) / 2 / step * step), static_cast<int>((height - h) / 2 / step * step),
              static_cast<int>(w), static_cast<int>(h)};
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
  drawn_ = false;
}

void SharpScaler::ScaleLine(const uint8_t* pixels, const uint32_t* colours, int y, int left, int right) {
  const uint8_t* source = pixels + static_cast<std::ptrdiff_t>(y) * sourceWidth_;
  uint32_t* line = &lines_[static_cast<std::size_t>(y) * width_];
  for (int x = left; x < right; ++x) {
    const Tap& tap = columns_[x];
    const uint32_t a = colours[source[tap.first]];
    line[x] = tap.weight ? Mix(a, colours[source[tap.second]], tap.weight) : a;
  }
}

void SharpScaler::WriteRow(uint8_t* dest, int pitch, int y, int left, int right) const {
  const Tap& tap = rows_[y];
  auto* out = reinterpret_cast<uint32_t*>(dest + static_cast<std::ptrdiff_t>(y) * pitch);
  const uint32_t* a = &lines_[static_cast<std::size_t>(tap.first) * width_];
  if (!tap.weight) {
    std::memcpy(out + left, a + left, static_cast<std::size_t>(right - left) * sizeof(uint32_t));
    return;
  }
  const uint32_t* b = &lines_[static_cast<std::size_t>(tap.second) * width_];
  for (int x = left; x < right; ++x) out[x] = Mix(a[x], b[x], tap.weight);
}

void SharpScaler::NoteIndices(const uint8_t* pixels, int y) {
  std::array<uint64_t, 4>& set = rowIndices_[static_cast<std::size_t>(y)];
  set = {};
  const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * sourceWidth_;
  for (int x = 0; x < sourceWidth_; ++x) set[row[x] >> 6] |= uint64_t{1} << (row[x] & 63);
}

void SharpScaler::Scale(const uint8_t* pixels, const uint32_t* colours, uint8_t* dest, int pitch) {
  for (int y = 0; y < sourceHeight_; ++y) ScaleLine(pixels, colours, y, 0, width_);
  for (int y = 0; y < height_; ++y) WriteRow(dest, pitch, y, 0, width_);
  // Kept for the next frame's ScaleChanges.
  const std::size_t count = static_cast<std::size_t>(sourceWidth_) * sourceHeight_;
  lastPixels_.assign(pixels, pixels + count);
  std::copy(colours, colours + 256, lastColours_.begin());
  rowIndices_.resize(static_cast<std::size_t>(sourceHeight_));
  for (int y = 0; y < sourceHeight_; ++y) NoteIndices(pixels, y);
  drawn_ = true;
}

void SharpScaler::ScaleChanges(const uint8_t* pixels, const uint32_t* colours, uint8_t* dest, int pitch,
                               ScaledChanges& changes) {
  changes.rows.clear();
  if (!drawn_) {
    Scale(pixels, colours, dest, pitch);
    changes.rows.push_back(RowSpan{0, height_});
    changes.left = 0;
    changes.right = width_;
    return;
  }
  std::array<uint64_t, 4> recoloured{};
  bool recolouredIndex[256];
  for (int i = 0; i < 256; ++i) {
    recolouredIndex[i] = colours[i] != lastColours_[static_cast<std::size_t>(i)];
    if (recolouredIndex[i]) recoloured[i >> 6] |= uint64_t{1} << (i & 63);
  }
  std::copy(colours, colours + 256, lastColours_.begin());
  // The source rows and the outermost source columns where a pixel shows something new.
  dirty_.assign(static_cast<std::size_t>(sourceHeight_), 0);
  int first = sourceWidth_;
  int last = -1;
  for (int y = 0; y < sourceHeight_; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * sourceWidth_;
    const uint8_t* now = pixels + at;
    uint8_t* before = &lastPixels_[at];
    const bool moved = std::memcmp(before, now, static_cast<std::size_t>(sourceWidth_)) != 0;
    const std::array<uint64_t, 4>& held = rowIndices_[static_cast<std::size_t>(y)];
    const bool hit = ((held[0] & recoloured[0]) | (held[1] & recoloured[1]) | (held[2] & recoloured[2]) |
                      (held[3] & recoloured[3])) != 0;
    if (!moved && !hit) continue;
    dirty_[static_cast<std::size_t>(y)] = 1;
    int x = 0;
    while (x < first && before[x] == now[x] && !recolouredIndex[now[x]]) ++x;
    first = std::min(first, x);
    x = sourceWidth_ - 1;
    while (x > last && before[x] == now[x] && !recolouredIndex[now[x]]) --x;
    last = std::max(last, x);
    if (moved) {
      std::memcpy(before, now, static_cast<std::size_t>(sourceWidth_));
      NoteIndices(pixels, y);
    }
  }
  if (last < first) return;
  // The host columns that show any of those source columns, in part or whole.
  int left = 0;
  while (left < width_ && std::max(columns_[left].first, columns_[left].second) < first) ++left;
  int right = width_;
  while (right > left && std::min(columns_[right - 1].first, columns_[right - 1].second) > last) --right;
  changes.left = left;
  changes.right = right;
  for (int y = 0; y < sourceHeight_; ++y) {
    if (dirty_[static_cast<std::size_t>(y)]) ScaleLine(pixels, colours, y, left, right);
  }
  for (int y = 0; y < height_; ++y) {
    const Tap& tap = rows_[y];
    if (!dirty_[tap.first] && !(tap.weight && dirty_[tap.second])) continue;
    WriteRow(dest, pitch, y, left, right);
    if (!changes.rows.empty() && changes.rows.back().last == y) {
      changes.rows.back().last = y + 1;
    } else {
      changes.rows.push_back(RowSpan{y, y + 1});
    }
  }
}

}  // namespace platform
