// RLE picture files decoded straight into display memory, pixel by pixel as they are read.
#include "gfx/picture.h"

#include <cstdint>
#include <cstring>

#include "platform/runtime.h"
#include "platform/vga.h"

namespace {

inline constexpr uint8_t kRunMark = 0xFE;
inline constexpr uint8_t kLengthContinues = 0xFF;

// One byte of the stream, checked at the caller's site, so that a failed read names the line
// of the token that wanted it: that line is the offset in the runtime error's location.
// The count is the loader's signed 32-bit register: it falls for reads past the end too, and
// like the register it wraps rather than trapping.
uint8_t NextByte(FileHandle& stream, int32_t& remaining, CodeSite site = CodeSite::Current()) {
  const uint8_t b = ReadStreamByte(stream);
  IoCheck(site);
  remaining = static_cast<int32_t>(static_cast<uint32_t>(remaining) - 1u);
  return b;
}

// The output position is a 16-bit offset into the segment, so a run that passes the end of
// display memory carries on at offset 0.
void WriteRun(uint16_t& position, uint16_t count, uint8_t colour) {
  while (count > 0) {
    const uint16_t chunk =
        static_cast<uint16_t>(count < kVideoMemorySize - position ? count : kVideoMemorySize - position);
    std::memset(VideoMemory + position, colour, chunk);
    position = static_cast<uint16_t>(position + chunk);
    count = static_cast<uint16_t>(count - chunk);
  }
}

}  // namespace

void LoadPicture(const char* fileName) {
  uint16_t position = 0;

  // The block file only measures the file; the bytes come through the byte stream.
  FileHandle block;
  OpenBlockFile(block, fileName);
  IoCheck();
  int32_t remaining = BlockFileSize(block);
  IoCheck();
  FileHandle stream;
  OpenByteStream(stream, fileName);
  IoCheck();

  do {
    const uint8_t b = NextByte(stream, remaining);
    if (b != kRunMark) {
      VideoMemory[position] = b;
      position = static_cast<uint16_t>(position + 1);
    } else {
      uint32_t runLength = NextByte(stream, remaining);
      if (runLength == kLengthContinues) {
        uint8_t more;
        do {
          more = NextByte(stream, remaining);
          runLength += more;
        } while (more == kLengthContinues);
      }
      const uint8_t colour = NextByte(stream, remaining);
      // The pixel loop counts in a 16-bit register, so a run writes its length modulo 65,536.
      WriteRun(position, static_cast<uint16_t>(runLength), colour);
    }
    // Tested only between tokens: a token cut off by the end of the file is completed with
    // the 1Ah marks that the stream returns past its end.
  } while (remaining > 0);

  CloseFile(stream);
  IoCheck();
  CloseFile(block);
  IoCheck();
}
