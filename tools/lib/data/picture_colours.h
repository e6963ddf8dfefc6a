// What encode makes of an image: a picture file's colour indices, and the palette of its colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/png/png_io.h"

namespace tool {

// encode's PngSizeCheck: a picture is exactly the 320x200 screen.
bool IsPictureSize(int width, int height, std::string& error);

struct PictureColours {
  std::vector<uint8_t> indices;  // one a pixel, row by row from the top left
  std::vector<uint8_t> colours;  // 8-bit RGB, three bytes an index
};

// The colours of a 320x200 image: an indexed one keeps its indices and palette; an RGB one
// gets its colours numbered in the order they first appear, up to 256. Nothing, and error
// (which follows the image's quoted name), when there are more.
std::optional<PictureColours> ColoursOfImage(const Image& image, std::string& error);

// A 768-byte palette file of those colours: each 8-bit level v becomes the 6-bit
// (v * 63 + 127) / 255, the nearest of the DAC's 64 levels, and entries without a colour are
// black. rounded counts the components that were not one of those levels exactly.
std::vector<uint8_t> PaletteOfColours(const std::vector<uint8_t>& colours, int& rounded);

}  // namespace tool
