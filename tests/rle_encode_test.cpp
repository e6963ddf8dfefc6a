// The picture encoder: exact tokens for the awkward cases, round trips through the loader, shortest size.
#include "gfx/rle_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "gfx/picture.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Encodes pixels, decodes the file through LoadPicture over display memory filled with `fill`,
// and returns display memory as the loader left it.
Bytes RoundTrip(const Bytes& pixels, uint8_t fill) {
  test::ScratchDir dir;
  dir.Write("picture", EncodePicture(pixels));
  test::Runtime rt(dir.fd());
  std::fill(std::begin(VideoMemory), std::end(VideoMemory), fill);
  EXPECT_EQ(rt.Call([] { LoadPicture("picture"); }), -1);
  return Bytes(std::begin(VideoMemory), std::end(VideoMemory));
}

// The pixels come back in order from offset 0 and nothing after them is touched.
void ExpectRoundTrip(const Bytes& pixels, const std::string& what) {
  ASSERT_LE(pixels.size(), kVideoMemorySize);
  const uint8_t fill = pixels.empty() || pixels.back() != 0x5A ? 0x5A : 0xA5;
  const Bytes screen = RoundTrip(pixels, fill);
  const auto firstWrong = std::mismatch(pixels.begin(), pixels.end(), screen.begin()).first - pixels.begin();
  EXPECT_EQ(static_cast<std::size_t>(firstWrong), pixels.size()) << what << ": first wrong pixel";
  const auto untouched = std::count(screen.begin() + pixels.size(), screen.end(), fill);
  EXPECT_EQ(static_cast<std::size_t>(untouched), kVideoMemorySize - pixels.size()) << what << ": pixels past the end";
}

// The fewest bytes any token sequence can spend on n equal pixels, by trying every way to end
// the sequence: a literal (three bytes for FEh, which has no literal form) or a run token of
// floor(s / 255) + 3 bytes for s up to 65,535 pixels. Because the cost never falls as n grows,
// the longest s of each token size is the only one worth trying.
std::vector<std::size_t> FewestBytes(std::size_t maxRun, bool runMark) {
  std::vector<std::size_t> best(maxRun + 1, 0);
  for (std::size_t n = 1; n <= maxRun; ++n) {
    std::size_t b = best[n - 1] + (runMark ? 3 : 1);
    for (std::size_t q = 0; q <= 257; ++q) {
      const std::size_t longest = q == 257 ? 65535 : 255 * q + 254;
      const std::size_t s = std::min(n, longest);
      if (s == 0 || s < 255 * q) continue;
      b = std::min(b, best[n - s] + q + 3);
    }
    best[n] = b;
  }
  return best;
}

// The obvious alternative to compare with: every pixel a literal, FEh written as FE 01 FE.
std::size_t AllLiterals(const Bytes& pixels) {
  return pixels.size() + 2 * static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), 0xFE));
}

// A reproducible byte source for the tests' own data.
class TestBytes {
 public:
  explicit TestBytes(uint32_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % n;
  }

 private:
  uint32_t state_;
};

TEST(EncodePicture, WritesTheShortestTokens) {
  const Bytes fullScreenRun = Cat({{0xFE}, Bytes(250, 0xFF), {0xFA, 0x33}});
  const struct {
    const char* name;
    Bytes pixels;
    Bytes file;
  } cases[] = {
      {"nothing", {}, {}},
      {"literals", {0x01, 0x02, 0x00, 0xFF, 0x1A}, {0x01, 0x02, 0x00, 0xFF, 0x1A}},
      {"a pair stays literal", {0x07, 0x07}, {0x07, 0x07}},
      {"three make a run", {0x07, 0x07, 0x07}, {0xFE, 0x03, 0x07}},
      {"a lone FEh", {0x01, 0xFE, 0x02}, {0x01, 0xFE, 0x01, 0xFE, 0x02}},
      {"an FEh pair is one run", {0xFE, 0xFE}, {0xFE, 0x02, 0xFE}},
      {"FFh runs too", Bytes(4, 0xFF), {0xFE, 0x04, 0xFF}},
      {"254 fit one length byte", Bytes(254, 0x09), {0xFE, 0xFE, 0x09}},
      {"255 need FF 00", Bytes(255, 0x09), {0xFE, 0xFF, 0x00, 0x09}},
      {"256", Bytes(256, 0x09), {0xFE, 0xFF, 0x01, 0x09}},
      {"509", Bytes(509, 0x09), {0xFE, 0xFF, 0xFE, 0x09}},
      {"510 need FF FF 00", Bytes(510, 0x09), {0xFE, 0xFF, 0xFF, 0x00, 0x09}},
      {"765", Bytes(765, 0xFE), {0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0xFE}},
      {"a whole screen in 253 bytes", Bytes(kVisibleBytes, 0x33), fullScreenRun},
      {"runs end at a change of colour",
       {0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05},
       {0xFE, 0x03, 0x04, 0xFE, 0x04, 0x05}},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodePicture(c.pixels), c.file) << c.name;
}

TEST(EncodePicture, RoundTripsThroughTheLoader) {
  TestBytes rng(20240601);
  std::vector<std::pair<std::string, Bytes>> pictures;

  Bytes random(kVisibleBytes);
  for (auto& p : random) p = static_cast<uint8_t>(rng.Below(256));
  pictures.emplace_back("random pixels", random);

  // Short and long runs of the colours that take part in the format's tokens.
  const uint8_t special[] = {0xFE, 0xFF, 0x00, 0x1A, 0xFD, 0x01};
  Bytes runs;
  while (runs.size() < kVisibleBytes) {
    const uint8_t colour = special[rng.Below(6)];
    const std::size_t lengths[] = {1, 2, 3, 254, 255, 256, 509, 510, 511, 765, 1 + rng.Below(40)};
    const std::size_t n = std::min<std::size_t>(lengths[rng.Below(11)], kVisibleBytes - runs.size());
    if (!runs.empty() && runs.back() == colour) continue;
    runs.insert(runs.end(), n, colour);
  }
  pictures.emplace_back("runs of FEh, FFh and others", runs);

  Bytes lone(kVisibleBytes, 0x10);
  for (std::size_t i = 0; i < lone.size(); i += 1 + rng.Below(5)) lone[i] = 0xFE;
  pictures.emplace_back("scattered FEh pixels", lone);

  pictures.emplace_back("a whole segment of FEh", Bytes(kVideoMemorySize, 0xFE));
  pictures.emplace_back("exactly 255", Bytes(255, 0x42));
  pictures.emplace_back("exactly 510 then one", Cat({Bytes(510, 0x42), {0x43}}));

  for (const auto& [name, pixels] : pictures) {
    ExpectRoundTrip(pixels, name);
    EXPECT_LE(EncodePicture(pixels).size(), AllLiterals(pixels)) << name;
  }
}

TEST(EncodePicture, SpendsTheFewestBytesOnEveryRun) {
  constexpr std::size_t kMaxRun = 400000;
  for (const bool runMark : {false, true}) {
    const uint8_t colour = runMark ? 0xFE : 0x77;
    const auto best = FewestBytes(kMaxRun, runMark);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 1100; ++n) lengths.push_back(n);
    for (std::size_t k = 255; k <= kMaxRun; k += 255) lengths.insert(lengths.end(), {k - 1, k, k + 1});
    for (std::size_t k = 1; k <= 6; ++k) {
      for (std::size_t n = 65530 * k; n <= 65540 * k; ++n) lengths.push_back(n);
    }
    for (const std::size_t n : lengths) {
      if (n > kMaxRun) continue;
      ASSERT_EQ(EncodePicture(Bytes(n, colour)).size(), best[n]) << "run of " << n << (runMark ? " FEh" : "");
    }
  }
}

TEST(EncodePicture, RunsLongerThanTheDecoderCountsAreSplit) {
  // The loader counts a run modulo 65,536 and its output position wraps there too, so a run of
  // n pixels followed by a marker puts the marker at offset n mod 65,536 only if every token of
  // the run holds its true length.
  for (const std::size_t n : {65535u, 65536u, 65537u, 70000u, 131070u, 131071u, 196605u, 327675u, 400000u}) {
    const Bytes pixels = Cat({Bytes(n, 0x21), {0x99}});
    const Bytes screen = RoundTrip(pixels, 0x5A);
    const std::size_t marker = n % kVideoMemorySize;
    EXPECT_EQ(screen[marker], 0x99) << n;
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0x21), static_cast<std::ptrdiff_t>(kVideoMemorySize - 1)) << n;
  }
}

}  // namespace
