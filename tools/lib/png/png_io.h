// PNG files through libpng: indexed and RGB images, written and read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/screen/image.h"

namespace tool {

// image as the bytes of a PNG file; aspectX:aspectY (the shape of one pixel, 0 for unknown)
// goes into pHYs. Nothing, and error, when libpng cannot make it.
std::optional<std::vector<uint8_t>> EncodePng(const Image& image, int aspectX, int aspectY, std::string& error);

// Writes image to path as an output file (output_file.h): beside it and renamed into place,
// or in place when it is no regular file. Returns an error message, or an empty string.
std::string WritePng(const std::string& path, const Image& image, int aspectX = 0, int aspectY = 0);

// Whether a reader takes an image of that size, told from the file's header before a pixel is
// read or any memory is taken for them; false with the reason in error, which follows the
// quoted name ("is 160x200; a picture for the intro is 320x200").
using PngSizeCheck = std::function<bool(int width, int height, std::string& error)>;

// The largest images ReadPng takes unless told otherwise.
inline constexpr int kMaxPngSide = 16384;
inline constexpr int64_t kMaxPngPixels = int64_t{64} << 20;

// Reads path, a regular file (input_file.h); palette images stay indexed, everything else
// becomes 8-bit RGB. check decides on the size (by default up to kMaxPngSide a side and
// kMaxPngPixels in all). On failure returns nothing and sets error, in one line of ours.
std::optional<Image> ReadPng(const std::string& path, std::string& error, const PngSizeCheck& check = {});

}  // namespace tool
