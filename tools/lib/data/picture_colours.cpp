// Encode's colours: the indices of a picture file from an image, and its 6-bit palette.
#include "lib/data/picture_colours.h"

#include <map>

#include "platform/vga.h"

namespace tool {

// Splits an image into one colour index a pixel and a list of 8-bit colours, then scales such a
// list to the 6-bit levels of a palette file.
bool IsPictureSize(int width, int height, std::string& error) {
  if (width == kScreenWidth && height == kScreenHeight) return true;
  error = "is " + std::to_string(width) + "x" + std::to_string(height) + "; a picture for the intro is 320x200";
  return false;
}

std::optional<PictureColours> ColoursOfImage(const Image& image, std::string& error) {
  PictureColours result;
  if (image.indexed()) {
    result.indices = image.pixels;
    result.colours = image.palette;
    return result;
  }
  std::map<uint32_t, uint8_t> seen;
  const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  result.indices.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = &image.pixels[i * 3];
    const uint32_t key = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    auto it = seen.find(key);
    if (it == seen.end()) {
      // Tested before the insertion, so the 256th colour still gets index 255 and only a further
      // one fails; its index would not fit in a byte.
      if (seen.size() == 256) {
        error =
            "has more than 256 colours; the intro's pictures have one DAC entry for each, so reduce it to 256 (an "
            "indexed PNG) first";
        return std::nullopt;
      }
      // The size is taken before the new entry goes in, so the first colour becomes 0 and its RGB
      // bytes land at index * 3 in colours.
      it = seen.emplace(key, static_cast<uint8_t>(seen.size())).first;
      result.colours.insert(result.colours.end(), p, p + 3);
    }
    result.indices[i] = it->second;
  }
  return result;
}

std::vector<uint8_t> PaletteOfColours(const std::vector<uint8_t>& colours, int& rounded) {
  std::vector<uint8_t> palette(vga::kDacBytes, 0);
  rounded = 0;
  for (std::size_t i = 0; i < colours.size() && i < vga::kDacBytes; ++i) {
    // Adding 127 before the division rounds to the nearest level: 128 gives 8,191 / 255 = 32,
    // where plain truncation would give 31.
    const uint8_t level = static_cast<uint8_t>((colours[i] * 63 + 127) / 255);
    palette[i] = level;
    if (vga::LevelTo8Bit(level) != colours[i]) ++rounded;
  }
  return palette;
}

}  // namespace tool
