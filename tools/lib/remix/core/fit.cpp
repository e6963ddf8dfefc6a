// A picture of any size fitted to the 320x200 screen of 5:6 pixels, in whole numbers only.
#include <algorithm>

#include "lib/remix/core/parts.h"

namespace remix::detail {
namespace {

struct Rect {
  int64_t x = 0, y = 0, w = 0, h = 0;
};

struct Placement {
  Rect source;  // the part of the picture that is shown
  Rect screen;  // where it goes on the screen
};

int64_t RoundDiv(int64_t a, int64_t b) { return (a + b / 2) / b; }

// The screen is 4:3 on display, so a picture of square pixels W x H matches it when 3W = 4H.
Placement Place(const Picture& p, Fit fit) {
  const int64_t w = p.width, h = p.height;
  Placement at{{0, 0, w, h}, {0, 0, kW, kH}};
  // A picture of the screen's own size is a screen already.
  if ((w == kW && h == kH) || fit == Fit::kStretch) return at;
  const bool wider = 3 * w > 4 * h;
  if (fit == Fit::kCrop) {
    if (wider) {
      at.source.w = std::max<int64_t>(1, RoundDiv(4 * h, 3));
      at.source.x = (w - at.source.w) / 2;
    } else {
      at.source.h = std::max<int64_t>(1, RoundDiv(3 * w, 4));
      at.source.y = (h - at.source.h) / 2;
    }
  } else if (wider) {
    // Full width; the height it shows at is 4h/3w of the screen's.
    at.screen.h = std::clamp<int64_t>(RoundDiv(kH * 4 * h, 3 * w), 1, kH);
    at.screen.y = (kH - at.screen.h) / 2;
  } else {
    at.screen.w = std::clamp<int64_t>(RoundDiv(kW * 3 * w, 4 * h), 1, kW);
    at.screen.x = (kW - at.screen.w) / 2;
  }
  return at;
}

// Which source pixels (first, and weight of each) make screen pixel i along one axis: output i
// covers [i * count, (i + 1) * count) in units where source pixel s spans [s * out, (s + 1) * out).
struct Tap {
  int64_t first = 0;
  std::vector<uint32_t> weights;
};

std::vector<Tap> Taps(int64_t offset, int64_t count, int64_t out) {
  std::vector<Tap> taps(static_cast<std::size_t>(out));
  for (int64_t i = 0; i < out; ++i) {
    const int64_t lo = offset * out + i * count;
    const int64_t hi = lo + count;
    Tap& t = taps[static_cast<std::size_t>(i)];
    t.first = lo / out;
    for (int64_t s = t.first; s * out < hi; ++s) {
      t.weights.push_back(static_cast<uint32_t>(std::min(hi, (s + 1) * out) - std::max(lo, s * out)));
    }
  }
  return taps;
}

}  // namespace

Rgb FitArea(const Picture& p, Fit fit) {
  Rgb screen(kPixels * 3, 0);
  const Placement at = Place(p, fit);
  const auto columns = Taps(at.source.x, at.source.w, at.screen.w);
  const auto rows = Taps(at.source.y, at.source.h, at.screen.h);
  const std::size_t ow = static_cast<std::size_t>(at.screen.w);
  // Each source row's sums across, then added into the screen rows it overlaps. The sums are
  // of colour times alpha, which lays the picture over black as it goes.
  std::vector<uint64_t> across(ow * 3);
  std::vector<uint64_t> sums(ow * 3 * static_cast<std::size_t>(at.screen.h), 0);
  std::size_t firstRow = 0;
  for (int64_t sy = at.source.y; sy < at.source.y + at.source.h; ++sy) {
    const uint8_t* line = p.rgba.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(p.width) * 4;
    for (std::size_t i = 0; i < ow; ++i) {
      uint64_t r = 0, g = 0, b = 0;
      const uint8_t* px = line + static_cast<std::size_t>(columns[i].first) * 4;
      for (uint32_t w : columns[i].weights) {
        const uint32_t a = px[3] * w;
        r += px[0] * a;
        g += px[1] * a;
        b += px[2] * a;
        px += 4;
      }
      across[i * 3] = r;
      across[i * 3 + 1] = g;
      across[i * 3 + 2] = b;
    }
    while (firstRow < rows.size() && rows[firstRow].first + static_cast<int64_t>(rows[firstRow].weights.size()) <= sy) {
      ++firstRow;
    }
    for (std::size_t j = firstRow; j < rows.size() && rows[j].first <= sy; ++j) {
      const uint64_t w = rows[j].weights[static_cast<std::size_t>(sy - rows[j].first)];
      uint64_t* sum = &sums[j * ow * 3];
      for (std::size_t k = 0; k < ow * 3; ++k) sum[k] += across[k] * w;
    }
  }
  const uint64_t total = static_cast<uint64_t>(at.source.w) * static_cast<uint64_t>(at.source.h) * 255;
  for (std::size_t j = 0; j < rows.size(); ++j) {
    uint8_t* out =
        &screen[((static_cast<std::size_t>(at.screen.y) + j) * kW + static_cast<std::size_t>(at.screen.x)) * 3];
    for (std::size_t k = 0; k < ow * 3; ++k) out[k] = static_cast<uint8_t>((sums[j * ow * 3 + k] + total / 2) / total);
  }
  return screen;
}

Rgb FitNearest(const Picture& p, Fit fit) {
  Rgb screen(kPixels * 3, 0);
  const Placement at = Place(p, fit);
  for (int64_t y = 0; y < at.screen.h; ++y) {
    const int64_t sy = at.source.y + (2 * y + 1) * at.source.h / (2 * at.screen.h);
    for (int64_t x = 0; x < at.screen.w; ++x) {
      const int64_t sx = at.source.x + (2 * x + 1) * at.source.w / (2 * at.screen.w);
      const uint8_t* px =
          &p.rgba[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(sx)) *
                  4];
      uint8_t* out =
          &screen[(static_cast<std::size_t>(at.screen.y + y) * kW + static_cast<std::size_t>(at.screen.x + x)) * 3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((px[c] * px[3] + 127) / 255);
    }
  }
  return screen;
}

std::optional<std::vector<uint32_t>> FewColours(const Picture& p, int max) {
  std::vector<uint32_t> colours;
  const std::size_t count = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  uint32_t last = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* px = &p.rgba[i * 4];
    uint32_t c = 0;
    for (int k = 0; k < 3; ++k) c = (c << 8) | static_cast<uint32_t>((px[k] * px[3] + 127) / 255);
    if (c == last) continue;
    last = c;
    if (std::find(colours.begin(), colours.end(), c) != colours.end()) continue;
    if (static_cast<int>(colours.size()) == max) return std::nullopt;
    colours.push_back(c);
  }
  std::sort(colours.begin(), colours.end());
  return colours;
}

}  // namespace remix::detail
