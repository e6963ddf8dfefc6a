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

uint32_t TableCrc32(const void* data, std::size_t size) {
  return TableCrc32From(0, static_cast<const uint8_t*>(data), size);
}

uint32_t Crc32(const void* data, std::size_t size) { return Crc32From(0, static_cast<const uint8_t*>(data), size); }

}  // namespace platform
