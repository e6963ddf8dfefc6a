// The tools' host images: a picture of colour indices and its palette, or RGB.
#pragma once

#include <cstdint>
#include <vector>

namespace tool {

struct Image {
  int width = 0;
  int height = 0;
  // Indexed images: one index a pixel and up to 256 RGB palette entries (3 bytes each).
  // RGB images: three bytes a pixel and an empty palette.
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
  // Read from a PNG: its pixels whose alpha was short of opaque, which the reader showed as the
  // colour stored under them, since the images here have no transparency.
  int64_t transparentPixels = 0;
  bool indexed() const { return !palette.empty(); }
};

}  // namespace tool
