// Fuzz target: the PNG reader behind intro-tool encode, then encode's colours, through the real loader.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gfx/picture.h"
#include "gfx/rle_encode.h"
#include "lib/data/picture_colours.h"
#include "lib/png/png_io.h"
#include "platform/harness.h"
#include "platform/vga.h"

namespace {

uint32_t Be32(const uint8_t* p) {
  // Bytes are widened to unsigned first, since 80h or more shifted left by 24 does not fit an int.
  // Bytes 00 00 01 40 give 320.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// The input with every whole chunk's checksum made right, so that mutations reach what lies
// behind libpng's first check instead of all failing there.
std::vector<uint8_t> WithChecksums(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> png(data, data + size);
  // The first chunk follows the 8-byte PNG signature.
  std::size_t at = 8;
  // A chunk has 12 bytes besides its data: length, type and checksum, 4 each.
  while (at + 12 <= png.size()) {
    const uint32_t length = Be32(&png[at]);
    // The loop condition keeps this subtraction from wrapping. A chunk that claims more than is
    // left ends the repair, and the rest stays as it came.
    if (length > png.size() - at - 12) break;
    // The checksum covers type and data but not the length field. For a 13-byte IHDR at 8, it runs
    // over 17 bytes from 12, is stored at 29, and the next chunk starts at 33.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[at + 4], length + 4));
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> png = WithChecksums(data, size);
  fuzz::DataFolder& folder = fuzz::DataFolder::Get();
  folder.Clear();
  folder.Put("in.png", fuzz::FileKind::kRegular, png.data(), png.size());
  const int lowest = fuzz::LowestFreeDescriptor();

  std::string error;
  const auto image = tool::ReadPng(folder.path() + "/in.png", error, &tool::IsPictureSize);
  if (fuzz::LowestFreeDescriptor() != lowest) fuzz::Fail("ReadPng left a file open");
  if (!image) {
    if (error.empty() || error.find('\n') != std::string::npos) fuzz::Fail("not one line of error: " + error);
    return 0;
  }
  if (image->width != 320 || image->height != 200) fuzz::Fail("ReadPng let through a picture that is not 320x200");
  // One index byte a pixel, or three colour bytes: 64,000 or 192,000 in all.
  const std::size_t perPixel = image->indexed() ? 1 : 3;
  if (image->pixels.size() != 64000 * perPixel) fuzz::Fail("the pixels do not fill the image");
  // At most 256 entries of three bytes.
  if (image->palette.size() % 3 != 0 || image->palette.size() > 768) fuzz::Fail("a palette of odd size");

  const auto colours = tool::ColoursOfImage(*image, error);
  if (!colours) {
    // Only an image without a palette may be refused here.
    if (image->indexed()) fuzz::Fail("an indexed image was refused its colours");
    return 0;
  }
  if (colours->indices.size() != 64000 || colours->colours.size() > 768) fuzz::Fail("encode's colours overflow");
  int rounded = 0;
  const std::vector<uint8_t> palette = tool::PaletteOfColours(colours->colours, rounded);
  if (palette.size() != 768) fuzz::Fail("the palette file is not 768 bytes");
  for (uint8_t level : palette) {
    // VGA DAC levels have six bits, so 63 is the highest.
    if (level > 63) fuzz::Fail("a palette level above 63");
  }

  // What encode writes, the intro's loader reads back exactly.
  const std::vector<uint8_t> picture = EncodePicture(colours->indices);
  folder.Put("data.001", fuzz::FileKind::kRegular, picture.data(), picture.size());
  platform::Harness run;
  run.ReadDataFrom(folder.fd());
  run.Bind();
  // A known fill, so that stale contents from an earlier input cannot pass for loaded pixels.
  std::memset(VideoMemory, 0xAB, kVideoMemorySize);
  const int code = run.Call([] { LoadPicture("data.001"); });
  run.Unbind();
  if (code != -1) fuzz::Fail("the loader stopped on an encoded picture with code " + std::to_string(code));
  if (std::memcmp(VideoMemory, colours->indices.data(), 64000) != 0) {
    fuzz::Fail("the loader does not read back what encode wrote");
  }
  return 0;
}
