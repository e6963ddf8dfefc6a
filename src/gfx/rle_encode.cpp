// The picture format's shortest encoding: each run of equal pixels costs as few bytes as the token rules allow.
#include "gfx/rle_encode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr uint8_t kRunMark = 0xFE;
constexpr uint8_t kMoreLength = 0xFF;
// The decoder counts a run's pixels modulo 65,536, so no single token may hold more.
constexpr std::size_t kLongestToken = 65535;
// 256 FFh length bytes and a last one of 254: the most pixels a token carries before its
// 65,535th pixel costs it a length byte of its own.
constexpr std::size_t kFullToken = 65534;

// FE, the length bytes, the value: n = 255 * (number of FFh) + last byte, the last byte below FFh.
void PutRun(std::vector<uint8_t>& out, std::size_t n, uint8_t value) {
  out.push_back(kRunMark);
  for (; n >= 255; n -= 255) out.push_back(kMoreLength);
  out.push_back(static_cast<uint8_t>(n));
  out.push_back(value);
}

// The fewest bytes for t pixels in exactly j tokens (j <= t <= 65,535 j): 3 a token plus its
// FFh bytes. Each token's last length byte carries up to 254 pixels for nothing, so only the
// pixels beyond 254 a token cost one FFh per 255; past 65,534 a token, every pixel costs one.
std::size_t RunBytes(std::size_t t, std::size_t j) {
  if (t > kFullToken * j) return 3 * j + 256 * j + (t - kFullToken * j);
  return 3 * j + (t > 254 * j ? (t - 254 * j + 254) / 255 : 0);
}

// Writes t pixels as j tokens that spend exactly RunBytes(t, j); t is more than 254 j, as for
// every run too long for one token.
void PutSplitRun(std::vector<uint8_t>& out, std::size_t t, std::size_t j, uint8_t value) {
  if (t > kFullToken * j) {
    const std::size_t longest = t - kFullToken * j;
    for (std::size_t i = 0; i < j; ++i) PutRun(out, i < longest ? kLongestToken : kFullToken, value);
    return;
  }
  // Every token at 255 q + 254 with the FFh bytes dealt out 256 at most a token; the first,
  // which has at least one, gives back what that overshoots t by (under 255).
  std::size_t ffs = (t - 254 * j + 254) / 255;
  std::size_t slack = 255 * ffs + 254 * j - t;
  for (std::size_t i = 0; i < j; ++i) {
    const std::size_t q = std::min<std::size_t>(256, ffs);
    ffs -= q;
    PutRun(out, 255 * q + 254 - slack, value);
    slack = 0;
  }
}

// A run longer than one token can hold: the cheapest of the fewest tokens that fit it and one
// more (which can dodge the extra byte of tokens past 65,534), with up to two pixels left over
// as literals where the colour has a literal form.
void PutLongRun(std::vector<uint8_t>& out, std::size_t n, uint8_t value) {
  std::size_t bestCost = SIZE_MAX, bestLiterals = 0, bestTokens = 0;
  const std::size_t maxLiterals = value == kRunMark ? 0 : 2;
  for (std::size_t literals = 0; literals <= maxLiterals; ++literals) {
    const std::size_t t = n - literals;
    const std::size_t fewest = (t + kLongestToken - 1) / kLongestToken;
    for (std::size_t j = fewest; j <= fewest + 1; ++j) {
      const std::size_t cost = literals + RunBytes(t, j);
      if (cost < bestCost) {
        bestCost = cost;
        bestLiterals = literals;
        bestTokens = j;
      }
    }
  }
  PutSplitRun(out, n - bestLiterals, bestTokens, value);
  out.insert(out.end(), bestLiterals, value);
}

// A run of n equal pixels. A token costs floor(n / 255) + 3 bytes, so up to two pixels are
// cheaper as literals and three cost the same either way; FEh has no literal form at all.
void PutPixels(std::vector<uint8_t>& out, std::size_t n, uint8_t value) {
  if (n > kLongestToken) {
    PutLongRun(out, n, value);
  } else if (value != kRunMark && n < 3) {
    out.insert(out.end(), n, value);
  } else {
    PutRun(out, n, value);
  }
}

}  // namespace

std::vector<uint8_t> EncodePicture(std::span<const uint8_t> pixels) {
  std::vector<uint8_t> out;
  out.reserve(pixels.size() / 2 + 16);
  std::size_t i = 0;
  while (i < pixels.size()) {
    std::size_t j = i + 1;
    while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
    PutPixels(out, j - i, pixels[i]);
    i = j;
  }
  return out;
}
