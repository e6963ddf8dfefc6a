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

}  // namespace platform
