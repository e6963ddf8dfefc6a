// PNG files through libpng's simplified and classic interfaces.
#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tool {
namespace {

// A unique_ptr skips its deleter when it holds null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Returns an empty string on success and a message otherwise. The file is closed by its owner on
// each way out; the libpng structs have no owner and are destroyed by hand before each return.
std::string WritePng(const std::string& path, const Image& image, int aspectX, int aspectY) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return "cannot write '" + path + "': " + std::strerror(errno);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // info stays null when png could not be made, so this one test covers both allocations.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory writing '" + path + "'";
  }
  // With no handlers of our own given, libpng prints its error to standard error and jumps back
  // here, where setjmp then returns nonzero.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "cannot write '" + path + "'";
  }
  png_init_io(png, file.get());
  const bool indexed = image.indexed();
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  if (indexed) {
    // Only whole triples count: a palette of 7 bytes gives two colours and the last byte is left
    // out.
    for (std::size_t i = 0; i + 2 < image.palette.size(); i += 3) {
      colours.push_back(png_color{image.palette[i], image.palette[i + 1], image.palette[i + 2]});
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  }
  if (aspectX > 0 && aspectY > 0) {
    // pHYs holds pixels per unit, the inverse of a pixel's size, so the two swap: a 5:6 pixel is
    // stored as 6 across and 5 down.
    png_set_pHYs(png, info, static_cast<png_uint_32>(aspectY), static_cast<png_uint_32>(aspectX),
                 PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  // Rows lie end to end without padding: 320 pixels take 320 bytes as indices, 960 as RGB.
  const std::size_t stride = static_cast<std::size_t>(image.width) * (indexed ? 1 : 3);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + stride * static_cast<std::size_t>(y));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Bytes still in stdio's buffer may reach the disk only now, so a full disk can first show here.
  if (std::fflush(file.get()) != 0) return "cannot write '" + path + "': " + std::strerror(errno);
  return {};
}

std::optional<Image> ReadPng(const std::string& path, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return std::nullopt;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory reading '" + path + "'";
    return std::nullopt;
  }
  Image image;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "'" + path + "' is not a readable PNG file";
    return std::nullopt;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool indexed = colourType == PNG_COLOR_TYPE_PALETTE;
  if (indexed) {
    // Spreads indices of 1, 2 or 4 bits to one byte each, leaving their values unscaled.
    if (depth < 8) png_set_packing(png);
  } else {
    if (depth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Unlike packing, this scales the values: 15 in 4-bit grey becomes 255.
    if (depth < 8 && colourType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  }
  // Applies the transforms chosen above to info; the row size read below depends on it.
  png_read_update_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  const std::size_t stride = png_get_rowbytes(png, info);
  image.pixels.resize(stride * static_cast<std::size_t>(image.height));
  // The row pointers lead into pixels, which must not be resized while libpng fills it through
  // them.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    rows[static_cast<std::size_t>(y)] = image.pixels.data() + stride * static_cast<std::size_t>(y);
  png_read_image(png, rows.data());
  if (indexed) {
    png_colorp colours = nullptr;
    int count = 0;
    // colours points into memory that info owns, so the entries are copied before the structs are
    // destroyed.
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i) {
      image.palette.insert(image.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace tool
