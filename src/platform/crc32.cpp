// CRC-32 through libdeflate or zlib, or through a table of our own where the toolchain has neither.
#include "platform/crc32.h"

#include <array>

#if INTRO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#elif INTRO_HAVE_ZLIB
#include <zlib.h>
#endif

namespace platform {
namespace {

// The reflected polynomial EDB88320h, one entry a byte value.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

// The CRC-32 register carried on from crc over size bytes, a byte at a time.
uint32_t TableCrc32From(uint32_t crc, const uint8_t* data, std::size_t size) {
  uint32_t c = ~crc;
  for (std::size_t i = 0; i < size; ++i) c = kTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

// a times b modulo the polynomial, both reflected (x^0 in the top bit); a is never 0.
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// x^(8 * bytes) modulo the polynomial: the factor that carries a sum past that many bytes.
uint32_t PastBytes(std::size_t bytes) {
  uint32_t power = 1u << 30;  // x^1, squared up to x^8 first
  for (int i = 0; i < 3; ++i) power = MultiplyModP(power, power);
  uint32_t factor = 1u << 31;  // x^0
  for (; bytes != 0; bytes >>= 1) {
    if (bytes & 1) factor = MultiplyModP(power, factor);
    power = MultiplyModP(power, power);
  }
  return factor;
}

// The CRC-32 register carried on from crc over size bytes.
uint32_t Crc32From(uint32_t crc, const uint8_t* data, std::size_t size) {
#if INTRO_HAVE_LIBDEFLATE
  return libdeflate_crc32(crc, data, size);
#elif INTRO_HAVE_ZLIB
  // zlib counts in uInt, which may be narrower than size_t; it is fed in pieces.
  uLong sum = crc;
  while (size > 0) {
    const uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    sum = crc32(sum, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(sum);
#else
  return TableCrc32From(crc, data, size);
#endif
}

}  // namespace

uint32_t Crc32AfterChange(uint32_t crc, const uint8_t* before, const uint8_t* now, std::size_t begin, std::size_t end,
                          std::size_t size) {
  if (end <= begin) return crc;
  // Started from an all-ones register, each sum is the span's own, free of the buffer's
  // start; the two together are the sum of what changed.
  const std::size_t span = end - begin;
  const uint32_t change = Crc32From(~0u, before + begin, span) ^ Crc32From(~0u, now + begin, span);
  return crc ^ MultiplyModP(PastBytes(size - end), change);
}

uint32_t TableCrc32(const void* data, std::size_t size) {
  return TableCrc32From(0, static_cast<const uint8_t*>(data), size);
}

uint32_t Crc32(const void* data, std::size_t size) { return Crc32From(0, static_cast<const uint8_t*>(data), size); }

}  // namespace platform
