// PNG files through libpng, every call that can give up (by longjmp) in a step of its own.
//
// libpng reports an error by longjmp back to the setjmp of the step that called it, straight
// past every C++ frame in between. So each step below holds nothing that needs a destructor:
// the memory it fills belongs to its caller, and libpng's own words are kept in a plain buffer
// for the caller's message instead of going to standard error.
#include "lib/png/png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "lib/files/input_file.h"
#include "lib/files/output_file.h"
#include "lib/text_format.h"

namespace tool {
namespace {

// What the steps share with libpng's callbacks: trivially destructible, in the caller's frame.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = "";
  InputFile* in = nullptr;              // reading
  std::vector<uint8_t>* out = nullptr;  // writing
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}

// Warnings (an unknown chunk, a wrong sRGB profile) do not stop the read; they are not shown.
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  std::string error;
  std::size_t done = 0;
  while (done < length) {
    const long n = state->in->Read(data + done, length - done, error);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done < length) {
    if (!error.empty()) std::snprintf(state->message, sizeof state->message, "%s", error.c_str());
    png_error(png, error.empty() ? "the file ends too soon" : state->message);
  }
}

void WriteBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  bool full = false;
  try {
    state->out->insert(state->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    full = true;
  }
  if (full) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

struct Header {
  int width = 0;
  int height = 0;
  bool indexed = false;
  bool alpha = false;  // the rows carry an alpha byte a pixel, which the reader takes out
  std::size_t rowBytes = 0;
  int passes = 1;
};

// The header, and the transforms that turn any PNG into 8-bit indices or 8-bit RGB.
bool ReadHeader(PngState& s, Header& header) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_info(s.png, s.info);
  header.width = static_cast<int>(png_get_image_width(s.png, s.info));
  header.height = static_cast<int>(png_get_image_height(s.png, s.info));
  return true;
}

bool PrepareRows(PngState& s, Header& header) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  const int colourType = png_get_color_type(s.png, s.info);
  const int depth = png_get_bit_depth(s.png, s.info);
  header.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
  if (header.indexed) {
    if (depth < 8) png_set_packing(s.png);
  } else {
    if (depth == 16) png_set_strip_16(s.png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s.png);
    if (depth < 8 && colourType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(s.png);
    // Alpha is read, to count what it hid, and then dropped: the intro has no transparency.
    if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s.png);
    header.alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
  }
  header.passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  header.rowBytes = png_get_rowbytes(s.png, s.info);
  return true;
}

// Every row of every pass into pixels, which the caller has sized. What follows the image
// data is not read: nothing there changes the image.
bool ReadRows(PngState& s, const Header& header, uint8_t* pixels) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  for (int pass = 0; pass < header.passes; ++pass) {
    for (int y = 0; y < header.height; ++y) {
      png_read_row(s.png, pixels + header.rowBytes * static_cast<std::size_t>(y), nullptr);
    }
  }
  return true;
}

bool WriteImage(PngState& s, const Image& image, int aspectX, int aspectY) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_write_fn(s.png, &s, &WriteBytes, &FlushNothing);
  const bool indexed = image.indexed();
  png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  if (indexed) {
    int count = 0;
    for (std::size_t i = 0; i + 2 < image.palette.size() && count < 256; i += 3) {
      colours[count++] = png_color{image.palette[i], image.palette[i + 1], image.palette[i + 2]};
    }
    png_set_PLTE(s.png, s.info, colours, count);
  }
  if (aspectX > 0 && aspectY > 0) {
    png_set_pHYs(s.png, s.info, static_cast<png_uint_32>(aspectY), static_cast<png_uint_32>(aspectX),
                 PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(s.png, s.info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * (indexed ? 1 : 3);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(s.png, image.pixels.data() + stride * static_cast<std::size_t>(y));
  }
  png_write_end(s.png, s.info);
  return true;
}

bool DefaultSizeCheck(int width, int height, std::string& error) {
  if (width <= kMaxPngSide && height <= kMaxPngSide && int64_t{width} * height <= kMaxPngPixels) return true;
  error = "is " + std::to_string(width) + "x" + std::to_string(height) + ", larger than intro-tool reads";
  return false;
}

}  // namespace

std::optional<std::vector<uint8_t>> EncodePng(const Image& image, int aspectX, int aspectY, std::string& error) {
  std::vector<uint8_t> bytes;
  PngState s;
  s.out = &bytes;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, &OnError, &OnWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  const bool written = s.info && WriteImage(s, image, aspectX, aspectY);
  png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
  if (!written) {
    error = std::string("cannot make a PNG: ") + (s.message[0] ? s.message : "out of memory");
    return std::nullopt;
  }
  return bytes;
}

std::string WritePng(const std::string& path, const Image& image, int aspectX, int aspectY) {
  std::string error;
  const auto bytes = EncodePng(image, aspectX, aspectY, error);
  if (!bytes) return error;
  WriteOutputFile(path, *bytes, error);
  return error;
}

std::optional<Image> ReadPng(const std::string& path, std::string& error, const PngSizeCheck& check) {
  InputFile in;
  if (!in.Open(path, error)) return std::nullopt;
  PngState s;
  s.in = &in;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, &OnError, &OnWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  if (!s.info) {
    png_destroy_read_struct(&s.png, nullptr, nullptr);
    error = "out of memory reading " + Quoted(path);
    return std::nullopt;
  }
  png_set_read_fn(s.png, &s, &ReadBytes);
  // The image's size is checked from the header below, before its rows take memory; this
  // limits the memory that a chunk of text or metadata may take on the way there.
  png_set_chunk_malloc_max(s.png, 8u << 20);
  Image image;
  Header header;
  std::string why;
  bool ok = ReadHeader(s, header);
  if (ok && !(check ? check(header.width, header.height, why) : DefaultSizeCheck(header.width, header.height, why))) {
    ok = false;
  } else if (ok && PrepareRows(s, header)) {
    image.width = header.width;
    image.height = header.height;
    image.pixels.resize(header.rowBytes * static_cast<std::size_t>(header.height));
    ok = ReadRows(s, header, image.pixels.data());
    if (ok && header.alpha) {
      // RGBA to RGB, each pixel short of full alpha counted.
      const std::size_t count = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
      for (std::size_t i = 0; i < count; ++i) {
        if (image.pixels[i * 4 + 3] != 255) ++image.transparentPixels;
        std::memmove(&image.pixels[i * 3], &image.pixels[i * 4], 3);
      }
      image.pixels.resize(count * 3);
    }
    if (ok && header.indexed) {
      png_colorp colours = nullptr;
      int count = 0;
      png_get_PLTE(s.png, s.info, &colours, &count);
      for (int i = 0; i < count; ++i) {
        image.palette.insert(image.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
      }
      // An indexed image whose palette libpng lets through empty is told apart from RGB by it.
      if (image.palette.empty()) image.palette.assign(3, 0);
      png_bytep trans = nullptr;
      int transCount = 0;
      if (png_get_tRNS(s.png, s.info, &trans, &transCount, nullptr) && trans) {
        for (uint8_t index : image.pixels) {
          if (index < transCount && trans[index] != 255) ++image.transparentPixels;
        }
      }
    }
  } else {
    ok = false;
  }
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  if (!ok) {
    error = !why.empty()
                ? Quoted(path) + " " + why
                : Quoted(path) + " is not a readable PNG file" + (s.message[0] ? std::string(": ") + s.message : "");
    return std::nullopt;
  }
  return image;
}

}  // namespace tool
