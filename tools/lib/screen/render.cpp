// The screen as host images: graphics through the DAC, the text screen in a console font, and scaling.
#include "lib/screen/render.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/screen_picture.h"

namespace tool {

namespace {

// The screen's picture as an indexed image, with as many palette entries as it has colours.
Image ImageOf(platform::ScreenPicture&& picture) {
  Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels = std::move(picture.indices);
  image.palette.resize(static_cast<std::size_t>(picture.colourCount) * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(picture.colourCount); ++i) {
    image.palette[i * 3] = picture.colours[i].r;
    image.palette[i * 3 + 1] = picture.colours[i].g;
    image.palette[i * 3 + 2] = picture.colours[i].b;
  }
  return image;
}

}  // namespace

Image RenderGraphics(const vga::Snapshot& screen) {
  platform::ScreenPicture picture;
  platform::GraphicsPicture(screen, picture);
  return ImageOf(std::move(picture));
}

void PixelAspectFor(int width, int height, int& aspectX, int& aspectY) {
  // Shown at 4:3, a pixel is (4 / width) wide and (3 / height) tall.
  const int64_t x = 4LL * height;
  const int64_t y = 3LL * width;
  const int64_t g = std::gcd(x, y);
  aspectX = static_cast<int>(x / g);
  aspectY = static_cast<int>(y / g);
}

Image RenderText(const vga::Snapshot& screen, const ConsoleFont& font, int64_t vgaFrame) {
  platform::ScreenPicture picture;
  platform::TextPicture(screen, CodePage437Glyphs(font), vgaFrame, picture);
  return ImageOf(std::move(picture));
}

Image ScaleIndexed(const Image& source, int factorX, int factorY) {
  Image image;
  image.width = source.width * factorX;
  image.height = source.height * factorY;
  image.palette = source.palette;
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < source.height; ++y) {
    const uint8_t* in = source.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(source.width);
    uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y * factorY) * static_cast<std::size_t>(image.width);
    for (int x = 0; x < source.width; ++x) std::memset(out + x * factorX, in[x], static_cast<std::size_t>(factorX));
    for (int r = 1; r < factorY; ++r) std::memcpy(out + static_cast<std::size_t>(r) * image.width, out, image.width);
  }
  return image;
}

Image ToRgbImage(const Image& indexed) {
  Image image;
  image.width = indexed.width;
  image.height = indexed.height;
  image.pixels.resize(indexed.pixels.size() * 3);
  for (std::size_t i = 0; i < indexed.pixels.size(); ++i) {
    std::memcpy(&image.pixels[i * 3], &indexed.palette[indexed.pixels[i] * 3u], 3);
  }
  return image;
}

std::vector<std::vector<AreaScaler::Tap>> AreaScaler::Taps(int sourceLength, int length) {
  // Output pixel i covers [i * S, (i + 1) * S) and source pixel j covers [j * L, (j + 1) * L),
  // in units of 1 / (S * L) of the whole line; the overlaps of one output pixel add up to S.
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(length));
  const int64_t s = sourceLength;
  const int64_t l = length;
  for (int64_t i = 0; i < l; ++i) {
    const int64_t begin = i * s;
    const int64_t end = begin + s;
    for (int64_t j = begin / l; j < sourceLength && j * l < end; ++j) {
      const int64_t overlap = std::min(end, (j + 1) * l) - std::max(begin, j * l);
      if (overlap > 0)
        taps[static_cast<std::size_t>(i)].push_back(Tap{static_cast<int>(j), static_cast<uint32_t>(overlap)});
    }
  }
  return taps;
}

AreaScaler::AreaScaler(int sourceWidth, int sourceHeight, int width, int height)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(width), height_(height) {
  if (width % sourceWidth == 0) factorX_ = width / sourceWidth;
  if (height % sourceHeight == 0) factorY_ = height / sourceHeight;
  columns_ = Taps(sourceWidth, width);
  rows_ = Taps(sourceHeight, height);
  // The columns again, laid out flat where none takes more than two source pixels, so that the
  // planes' sums across go without a list a pixel.
  const bool pairs =
      std::all_of(columns_.begin(), columns_.end(), [](const std::vector<Tap>& taps) { return taps.size() <= 2; });
  if (pairs) {
    for (const std::vector<Tap>& taps : columns_) {
      pairFirst_.push_back(taps.empty() ? 0 : taps[0].index);
      pairStep_.push_back(taps.size() == 2 ? static_cast<uint8_t>(taps[1].index - taps[0].index) : 0);
      pairWeights_.push_back(taps.empty() ? 0 : taps[0].weight);
      pairWeights_.push_back(taps.size() == 2 ? taps[1].weight : 0);
    }
  }
}

template <typename SumAcross>
void AreaScaler::Blend(const SumAcross& sumAcross, std::size_t rowLength, int widen, uint8_t* out,
                       std::ptrdiff_t stride, int firstRow, int endRow, std::vector<uint32_t>& scratch) const {
  const uint64_t total = static_cast<uint64_t>(sourceWidth_) * static_cast<uint64_t>(sourceHeight_);
  // Every sum here is below 256 * total (the weights across and down add up to the source's
  // width and height). Below 2^23 pixels a sum fits in 32 bits, and dividing it by total is
  // multiplying by m and shifting: with 2^shift the least power of two of at least 256 *
  // total^2, m is under 512 * total, so under 2^32, and m * total exceeds 2^shift by less than
  // total, too little to carry any sum past the next multiple of total: the quotient is exact.
  // A 32 by 32 bit product is what the vector units multiply.
  const bool small = total < (uint64_t{1} << 23);
  int shift = 0;
  while (small && (uint64_t{1} << shift) < 256 * total * total) ++shift;
  const uint64_t m = small ? ((uint64_t{1} << shift) + total - 1) / total : 0;
  const auto divide = [&](uint64_t sum) { return static_cast<uint8_t>(sum / total); };
  const auto divideSmall = [m, shift](uint32_t sum) { return static_cast<uint8_t>((uint64_t{sum} * m) >> shift); };
  const auto half = static_cast<uint32_t>(total / 2);
  // The output's rows take the source rows in order, and two rows next to each other share at
  // most the one source row on their edge: two rows of sums are all that is ever needed again.
  scratch.resize(2 * rowLength);
  int held[2] = {-1, -1};
  int usedLast = 0;
  const auto across = [&](int sourceRow) -> const uint32_t* {
    int slot = held[0] == sourceRow ? 0 : held[1] == sourceRow ? 1 : -1;
    if (slot < 0) {
      slot = 1 - usedLast;
      sumAcross(sourceRow, scratch.data() + static_cast<std::size_t>(slot) * rowLength);
      held[slot] = sourceRow;
    }
    usedLast = slot;
    return scratch.data() + static_cast<std::size_t>(slot) * rowLength;
  };
  // A row that takes more than two source rows (a reduction) adds them up one at a time.
  std::vector<uint64_t> sums;
  const Tap* previous = nullptr;
  for (int y = firstRow; y < endRow; ++y) {
    uint8_t* dst = out + static_cast<std::ptrdiff_t>(y) * stride;
    const auto& taps = rows_[static_cast<std::size_t>(y)];
    // A row inside one source row is that row's alone, as is the row above it if that lies in it too.
    if (taps.size() == 1 && previous && previous->index == taps[0].index && previous->weight == taps[0].weight) {
      std::memcpy(dst, dst - stride, rowLength * static_cast<std::size_t>(widen));
      continue;
    }
    previous = taps.size() == 1 ? &taps[0] : nullptr;
    if (taps.size() == 1) {
      const uint32_t* a = across(taps[0].index);
      const uint32_t w = taps[0].weight;
      if (small) {
        for (std::size_t i = 0; i < rowLength; ++i) dst[i] = divideSmall(half + w * a[i]);
      } else {
        for (std::size_t i = 0; i < rowLength; ++i) dst[i] = divide(total / 2 + uint64_t{w} * a[i]);
      }
    } else if (taps.size() == 2) {
      const uint32_t* a = across(taps[0].index);
      const uint32_t* b = across(taps[1].index);
      const uint32_t wa = taps[0].weight;
      const uint32_t wb = taps[1].weight;
      if (small) {
        for (std::size_t i = 0; i < rowLength; ++i) dst[i] = divideSmall(half + wa * a[i] + wb * b[i]);
      } else {
        for (std::size_t i = 0; i < rowLength; ++i)
          dst[i] = divide(total / 2 + uint64_t{wa} * a[i] + uint64_t{wb} * b[i]);
      }
    } else {
      sums.assign(rowLength, total / 2);
      for (const Tap& t : taps) {
        const uint32_t* a = across(t.index);
        for (std::size_t i = 0; i < rowLength; ++i) sums[i] += static_cast<uint64_t>(t.weight) * a[i];
      }
      for (std::size_t i = 0; i < rowLength; ++i) dst[i] = divide(sums[i]);
    }
    // From the right, so that each pixel is read before the copies of those to its left reach it.
    if (widen > 1) {
      for (std::size_t i = rowLength; i-- > 0;) {
        const uint8_t value = dst[i];
        uint8_t* to = dst + i * static_cast<std::size_t>(widen);
        for (int k = 0; k < widen; ++k) to[k] = value;
      }
    }
  }
}

void AreaScaler::ToRgb(const Image& source, uint8_t* out) const {
  const bool indexed = source.indexed();
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
  const auto colour = [&](int x, int y) -> const uint8_t* {
    const std::size_t at =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(sourceWidth_) + static_cast<std::size_t>(x);
    return indexed ? &source.palette[source.pixels[at] * 3u] : &source.pixels[at * 3];
  };
  if (wholeFactors()) {
    // Replication: build each output row once, then copy it down.
    for (int y = 0; y < sourceHeight_; ++y) {
      uint8_t* row = out + static_cast<std::size_t>(y * factorY_) * rowBytes;
      uint8_t* p = row;
      for (int x = 0; x < sourceWidth_; ++x) {
        const uint8_t* c = colour(x, y);
        for (int r = 0; r < factorX_; ++r, p += 3) std::memcpy(p, c, 3);
      }
      for (int r = 1; r < factorY_; ++r) std::memcpy(row + static_cast<std::size_t>(r) * rowBytes, row, rowBytes);
    }
    return;
  }
  // Separable: each source row filtered across, then the rows blended down; integer sums
  // so the result is the same on every machine.
  const auto sumAcross = [&](int y, uint32_t* acc) {
    for (int x = 0; x < width_; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (const Tap& t : columns_[static_cast<std::size_t>(x)]) {
        const uint8_t* c = colour(t.index, y);
        for (int k = 0; k < 3; ++k) sum[k] += t.weight * c[k];
      }
      for (int k = 0; k < 3; ++k) acc[x * 3 + k] = sum[k];
    }
  };
  std::vector<uint32_t> scratch;
  Blend(sumAcross, rowBytes, 1, out, static_cast<std::ptrdiff_t>(rowBytes), 0, height_, scratch);
}

void AreaScaler::ToPlane(const uint8_t* source, uint8_t* out, std::ptrdiff_t stride, int firstRow, int endRow,
                         std::vector<uint32_t>& scratch) const {
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, height_);
  if (firstRow >= endRow) return;
  const std::size_t sourceRow = static_cast<std::size_t>(sourceWidth_);
  if (wholeFactors()) {
    for (int y = firstRow / factorY_; y * factorY_ < endRow; ++y) {
      const int top = std::max(firstRow, y * factorY_);
      const int bottom = std::min(endRow, (y + 1) * factorY_);
      uint8_t* row = out + static_cast<std::ptrdiff_t>(top) * stride;
      const uint8_t* in = source + static_cast<std::size_t>(y) * sourceRow;
      for (int x = 0; x < sourceWidth_; ++x) std::memset(row + x * factorX_, in[x], static_cast<std::size_t>(factorX_));
      for (int r = top + 1; r < bottom; ++r) std::memcpy(out + r * stride, row, static_cast<std::size_t>(width_));
    }
    return;
  }
  // As ToRgb: across, then down, in whole numbers, across only the source rows these rows take.
  if (factorX_ > 0) {
    // A whole factor across: each row blended down at the source's width, then widened, for a
    // factor's less work (the upload's picture is 9 across).
    const auto sumAcross = [&](int y, uint32_t* acc) {
      const uint8_t* in = source + static_cast<std::size_t>(y) * sourceRow;
      const auto weight = static_cast<uint32_t>(sourceWidth_);
      for (std::size_t x = 0; x < sourceRow; ++x) acc[x] = weight * in[x];
    };
    Blend(sumAcross, sourceRow, factorX_, out, stride, firstRow, endRow, scratch);
    return;
  }
  if (!pairFirst_.empty()) {
    // An enlargement: each output column takes one source pixel or two side by side.
    const auto sumAcross = [&](int y, uint32_t* acc) {
      const uint8_t* in = source + static_cast<std::size_t>(y) * sourceRow;
      for (std::size_t x = 0; x < pairFirst_.size(); ++x) {
        const uint8_t* at = in + pairFirst_[x];
        acc[x] = pairWeights_[2 * x] * at[0] + pairWeights_[2 * x + 1] * at[pairStep_[x]];
      }
    };
    Blend(sumAcross, static_cast<std::size_t>(width_), 1, out, stride, firstRow, endRow, scratch);
    return;
  }
  const auto sumAcross = [&](int y, uint32_t* acc) {
    const uint8_t* in = source + static_cast<std::size_t>(y) * sourceRow;
    for (int x = 0; x < width_; ++x) {
      uint32_t sum = 0;
      for (const Tap& t : columns_[static_cast<std::size_t>(x)]) sum += t.weight * in[t.index];
      acc[x] = sum;
    }
  };
  Blend(sumAcross, static_cast<std::size_t>(width_), 1, out, stride, firstRow, endRow, scratch);
}

}  // namespace tool
