// PNG files through libpng: indexed and RGB images, written and read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

struct Image {
  int width = 0;
  int height = 0;
  // Indexed images: one index a pixel and up to 256 RGB palette entries (3 bytes each).
  // RGB images: three bytes a pixel and an empty palette.
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;
  bool indexed() const { return !palette.empty(); }
};

// Writes image to path; aspectX:aspectY (the shape of one pixel, 0 for unknown) goes into pHYs.
// Returns an error message, or an empty string on success.
std::string WritePng(const std::string& path, const Image& image, int aspectX = 0, int aspectY = 0);

// Reads path; palette images stay indexed, everything else becomes 8-bit RGB.
// On failure returns nothing and sets error.
std::optional<Image> ReadPng(const std::string& path, std::string& error);

}  // namespace tool
