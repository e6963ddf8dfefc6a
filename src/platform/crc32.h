// CRC-32 (the zlib and PNG polynomial) of device state and names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Called by the runtime error's location and by the trace's checksums of display memory and
// the DAC: zlib's where the build has zlib, else TableCrc32.
uint32_t Crc32(const void* data, std::size_t size);

// The same sums a byte at a time through a table of our own, for toolchains without zlib
// (the web build); tests hold it against zlib's.
uint32_t TableCrc32(const void* data, std::size_t size);

// The CRC-32 of a buffer of size bytes, once its bytes [begin, end) have changed from before to
// now, from crc, its CRC-32 before. CRC-32 is linear, so the sum of the change alone, carried
// past the bytes after it (a few multiplications), turns the one CRC into the other: a small
// change costs as much as its span, not the buffer.
uint32_t Crc32AfterChange(uint32_t crc, const uint8_t* before, const uint8_t* now, std::size_t begin, std::size_t end,
                          std::size_t size);

}  // namespace platform
