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

}  // namespace

uint32_t TableCrc32(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Crc32(const void* data, std::size_t size) {
#if INTRO_HAVE_LIBDEFLATE
  return libdeflate_crc32(0, data, size);
#elif INTRO_HAVE_ZLIB
  // zlib counts in uInt, which may be narrower than size_t; it is fed in pieces.
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    crc = crc32(crc, bytes, chunk);
    bytes += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
#else
  return TableCrc32(data, size);
#endif
}

}  // namespace platform
