// PNG, JPEG and WebP files to upright RGBA through libpng, libjpeg-turbo, libwebp and libexif.
//
// libpng and libjpeg report errors by longjmp back to the setjmp of the step that called them,
// past every frame in between. So each such step holds nothing with a destructor: the memory
// it fills is sized by its caller beforehand, and the libraries' own words are kept in plain
// buffers for the caller's message.
#include "lib/remix/picture_file.h"

#include <libexif/exif-data.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

// jpeglib.h wants size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstring>
#include <vector>

#include "lib/files/input_file.h"
#include "lib/text_format.h"

namespace tool {
namespace {

// More than any picture file of the largest size the remix takes needs.
constexpr std::size_t kMaxFileBytes = std::size_t{512} << 20;

// On refusal why is filled, and the decoders put their general message in only while why is empty,
// so the size reason written here is the one the user sees.
bool SizeTaken(int64_t width, int64_t height, std::string& why) {
  // Both sides are held to kMaxSide before the product is taken, and the arithmetic is in 64 bits,
  // so sizes straight from a file's header cannot overflow it.
  if (width > 0 && height > 0 && width <= remix::kMaxSide && height <= remix::kMaxSide &&
      width * height <= remix::kMaxPixels) {
    return true;
  }
  why = "is " + std::to_string(width) + "x" + std::to_string(height) + ": the remix takes pictures of up to " +
        std::to_string(remix::kMaxSide) + " pixels a side and " + GroupDigits(remix::kMaxPixels) + " pixels in all";
  return false;
}

// ---- EXIF orientation ----

// 1 (upright) to 8, from the bytes of an EXIF block: a TIFF header and its directories, with or
// without the "Exif\0\0" that JPEG puts before them.
int OrientationOf(const uint8_t* data, std::size_t size) {
  // A TIFF header alone takes 8 bytes, so anything shorter holds no directory. The check also
  // covers the 6 bytes compared below.
  if (!data || size < 8) return 1;
  static const uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> block;
  // libexif looks for the prefix before the TIFF header. A JPEG marker brings it, a PNG eXIf chunk
  // does not, so it is added only where it is absent.
  if (std::memcmp(data, kHeader, 6) != 0) block.assign(kHeader, kHeader + 6);
  block.insert(block.end(), data, data + size);
  ExifData* exif = exif_data_new_from_data(block.data(), static_cast<unsigned>(block.size()));
  if (!exif) return 1;
  int orientation = 1;
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // The type, count and size are checked before two bytes are read as a number; an entry of
  // another shape leaves the picture as upright.
  if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
    // The number is stored in the byte order that the TIFF header declares, which differs from
    // file to file.
    const int v = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    if (v >= 1 && v <= 8) orientation = v;
  }
  exif_data_unref(exif);
  return orientation;
}

// The picture turned upright: 2 to 8 are the mirrorings and quarter turns EXIF names.
void Orient(remix::Picture& p, int orientation) {
  // Orientation 1 needs no copy, and values outside 1 to 8 are treated like it.
  if (orientation <= 1 || orientation > 8) return;
  const int w = p.width, h = p.height;
  // Orientations 5 to 8 exchange rows and columns, so a 4x2 picture becomes 2x4.
  const bool swap = orientation >= 5;
  remix::Picture out;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  out.rgba.resize(p.rgba.size());
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // The loop runs over the output and asks which source pixel lands at (x, y), so each output
      // pixel is written exactly once. The formulas are therefore the inverse of the turn, with w
      // and h the source's sides.
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          // A quarter turn clockwise: for a 4x2 source, output (0, 0) takes source (0, 1), the
          // bottom left, and output (1, 0) takes source (0, 0), the top left.
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          // A quarter turn the other way: for a 4x2 source, output (0, 0) takes source (3, 0), the
          // top right.
          sx = w - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      std::memcpy(
          &out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)) *
                    4],
          &p.rgba[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)) * 4], 4);
    }
  }
  p = std::move(out);
}

// ---- PNG ----

struct PngState {
  // One object serves as both libpng's error pointer and its read pointer, so the callbacks find
  // the input and the message buffer without globals. The file's bytes are borrowed, and at never
  // passes size.
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  char message[256] = "";
};

// libpng requires that its error handler does not return. The text is copied first, cut to 255
// characters if longer, because the jump abandons the frames that raised it.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}

// An empty handler, since without one libpng prints its warnings to stderr.
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, std::size_t length) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  // Comparing with what is left, rather than adding length to at, cannot overflow. png_error does
  // not come back, so the copy below runs only when all the bytes are there.
  if (s->size - s->at < length) png_error(png, "the file ends too soon");
  std::memcpy(data, s->bytes + s->at, length);
  s->at += length;
}

bool PngHeader(PngState& s, int& width, int& height, int& orientation) {
  // An error in a libpng call below returns here a second time with a nonzero value. Each step
  // sets its own jump, because one set in a function that has returned is no longer valid.
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_info(s.png, s.info);
  // Clamped before the cast, so that a huge width stays a large positive number for SizeTaken to
  // refuse.
  width = static_cast<int>(std::min<png_uint_32>(png_get_image_width(s.png, s.info), 0x7FFFFFFF));
  height = static_cast<int>(std::min<png_uint_32>(png_get_image_height(s.png, s.info), 0x7FFFFFFF));
  png_bytep exif = nullptr;
  png_uint_32 exifSize = 0;
  if (png_get_eXIf_1(s.png, s.info, &exifSize, &exif) && exif) orientation = OrientationOf(exif, exifSize);
  return true;
}

bool PngToRgba(PngState& s, int& passes) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  // Palette to RGB, grey of under 8 bits to 8, transparency to alpha; 16 bits rounded to 8.
  png_set_expand(s.png);
  png_set_scale_16(s.png);
  png_set_gray_to_rgb(s.png);
  // Added only where no alpha exists after the expansion, so transparency from the file is kept
  // and other pixels become opaque.
  png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
  // One pass for a plain file, seven for an interlaced one. This and the conversions above must be
  // set before png_read_update_info, which works out the resulting row layout.
  passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  // The caller allocates width * 4 bytes a row; any other row size would not fit that buffer, so
  // it counts as failure, with no message from libpng.
  return png_get_rowbytes(s.png, s.info) == static_cast<std::size_t>(png_get_image_width(s.png, s.info)) * 4;
}

bool PngRows(PngState& s, int passes, int width, int height, uint8_t* pixels) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  // Every pass visits every row with the same row memory, because an interlaced pass fills in only
  // some pixels and relies on those the earlier passes left there.
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      png_read_row(s.png, pixels + static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(y), nullptr);
    }
  }
  return true;
}

std::optional<remix::Picture> DecodePng(const std::vector<uint8_t>& bytes, std::string& why, int& orientation) {
  PngState s;
  s.bytes = bytes.data();
  s.size = bytes.size();
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, &PngError, &PngWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  // This one test covers both failures, as info stays null when png could not be made.
  if (!s.info) {
    png_destroy_read_struct(&s.png, nullptr, nullptr);
    why = "cannot be read: out of memory";
    return std::nullopt;
  }
  png_set_read_fn(s.png, &s, &PngRead);
  // 8 MiB at most for any one chunk's memory, so a small compressed chunk cannot unpack to an
  // enormous one.
  png_set_chunk_malloc_max(s.png, 8u << 20);
  remix::Picture p;
  int passes = 1;
  bool ok = PngHeader(s, p.width, p.height, orientation);
  if (ok && !SizeTaken(p.width, p.height, why)) {
    ok = false;
  } else if (ok && PngToRgba(s, passes)) {
    // Allocated here, between two steps, so that no jump crosses the vector's own work; PngRows
    // gets only a bare pointer.
    p.rgba.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
    ok = PngRows(s, passes, p.width, p.height, p.rgba.data());
  } else {
    ok = false;
  }
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  if (!ok) {
    if (why.empty()) why = std::string("is not a readable PNG file") + (s.message[0] ? ": " : "") + s.message;
    return std::nullopt;
  }
  return p;
}

// ---- JPEG ----

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to base, and JpegExit casts it to the
  // whole struct.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] void JpegExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings go nowhere, but a file that ends before its picture does is no picture.
void JpegMessage(j_common_ptr info, int level) {
  // Negative levels are warnings, the others trace messages. On an early end libjpeg would
  // otherwise supply an end marker itself and carry on with a partly filled picture.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) JpegExit(info);
}

bool JpegHeader(jpeg_decompress_struct& d, JpegError& e, const std::vector<uint8_t>& bytes) {
  if (setjmp(e.jump)) return false;
  // The source reads from bytes in place, so they must outlive the decompressor.
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Asked for before the header is read, since libjpeg skips APP1 markers unless told to keep
  // them; 0xFFFF keeps one at its full length.
  jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  return true;
}

bool JpegStart(jpeg_decompress_struct& d, JpegError& e) {
  if (setjmp(e.jump)) return false;
  jpeg_start_decompress(&d);
  return true;
}

bool JpegRows(jpeg_decompress_struct& d, JpegError& e, uint8_t* pixels, std::size_t stride) {
  if (setjmp(e.jump)) return false;
  // jpeg_read_scanlines moves output_scanline on, which both ends the loop and picks the next
  // row's place.
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels + stride * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  return true;
}

std::optional<remix::Picture> DecodeJpeg(const std::vector<uint8_t>& bytes, std::string& why, int& orientation) {
  jpeg_decompress_struct d{};
  JpegError e{};
  d.err = jpeg_std_error(&e.base);
  e.base.error_exit = &JpegExit;
  e.base.emit_message = &JpegMessage;
  jpeg_create_decompress(&d);
  remix::Picture p;
  bool ok = JpegHeader(d, e, bytes);
  if (ok) {
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
      // APP1 also carries other data such as XMP, hence the check of the prefix. If several EXIF
      // markers exist, the last one decides.
      if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
        orientation = OrientationOf(m->data, m->data_length);
      }
    }
    ok = SizeTaken(d.image_width, d.image_height, why);
  }
  bool cmyk = false;
  if (ok) {
    // The largest reduction that leaves at least 640x400 (either way up): twice the screen, for
    // the area filter to work on, at a fraction of the decoding.
    const unsigned longer = std::max(d.image_width, d.image_height), shorter = std::min(d.image_width, d.image_height);
    d.scale_num = 1;
    d.scale_denom = 1;
    // Tried from 1/8 upwards, with sizes rounded up as libjpeg does. For 4000x3000, 1/8 gives
    // 500x375, too small, and 1/4 gives 1000x750, which is taken. If none fits, the scale stays 1.
    for (unsigned denom = 8; denom > 1; denom /= 2) {
      if ((longer + denom - 1) / denom >= 640 && (shorter + denom - 1) / denom >= 400) {
        d.scale_denom = denom;
        break;
      }
    }
    // libjpeg does not convert CMYK or YCCK to RGB, so these come out as CMYK and are converted
    // below. Either output has four bytes a pixel, so the same buffer serves.
    cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    ok = JpegStart(d, e);
  }
  if (ok) {
    // The sizes after reduction, known only once JpegStart has succeeded.
    p.width = static_cast<int>(d.output_width);
    p.height = static_cast<int>(d.output_height);
    p.rgba.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
    ok = d.output_components == 4 && JpegRows(d, e, p.rgba.data(), static_cast<std::size_t>(p.width) * 4);
  }
  jpeg_destroy_decompress(&d);
  if (!ok) {
    if (why.empty()) why = std::string("is not a readable JPEG file") + (e.message[0] ? ": " : "") + e.message;
    return std::nullopt;
  }
  if (cmyk) {
    // Adobe's CMYK, as nearly every CMYK JPEG is, stores the inks inverted: each channel times K.
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
      // K sits in the fourth byte, which becomes alpha once the colours are done. Adding 127
      // rounds to nearest: a channel of 200 with K 128 gives (25600 + 127) / 255 = 100.
      const int k = p.rgba[i + 3];
      for (int c = 0; c < 3; ++c)
        p.rgba[i + static_cast<std::size_t>(c)] =
            static_cast<uint8_t>((p.rgba[i + static_cast<std::size_t>(c)] * k + 127) / 255);
      p.rgba[i + 3] = 255;
    }
  }
  return p;
}

// ---- WebP ----

std::optional<remix::Picture> DecodeWebp(const std::vector<uint8_t>& bytes, std::string& why, int& orientation) {
  WebPData data{bytes.data(), bytes.size()};
  // The demuxer refers to bytes without copying them, so they must stay in place until
  // WebPDemuxDelete.
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) {
    why = "is not a readable WebP file";
    return std::nullopt;
  }
  remix::Picture p;
  p.width = static_cast<int>(std::min<uint32_t>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), 0x7FFFFFFF));
  p.height = static_cast<int>(std::min<uint32_t>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT), 0x7FFFFFFF));
  bool ok = SizeTaken(p.width, p.height, why);
  WebPChunkIterator chunk{};
  if (ok && (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    orientation = OrientationOf(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  // The first frame, where it stands on a canvas that starts transparent.
  WebPIterator frame{};
  if (ok && WebPDemuxGetFrame(demux, 1, &frame)) {
    // The frame must lie wholly on the canvas, or the start address and the room computed below
    // would not describe memory inside the buffer.
    if (frame.x_offset + frame.width > p.width || frame.y_offset + frame.height > p.height) {
      ok = false;
    } else {
      p.rgba.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4, 0);
      const std::size_t stride = static_cast<std::size_t>(p.width) * 4;
      uint8_t* at = p.rgba.data() + static_cast<std::size_t>(frame.y_offset) * stride +
                    static_cast<std::size_t>(frame.x_offset) * 4;
      // Room runs from the frame's first pixel to the buffer's end. On a 10x10 canvas, a frame at
      // (2, 4) starts at 4 * 40 + 2 * 4 = 168, leaving 232 of 400 bytes: just enough for an 8x6
      // frame, whose rows are a canvas stride apart.
      const std::size_t room = p.rgba.size() - static_cast<std::size_t>(at - p.rgba.data());
      ok = WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, at, room, static_cast<int>(stride)) != nullptr;
    }
    WebPDemuxReleaseIterator(&frame);
  } else {
    ok = false;
  }
  WebPDemuxDelete(demux);
  if (!ok) {
    if (why.empty()) why = "is not a readable WebP file";
    return std::nullopt;
  }
  return p;
}

}  // namespace

std::optional<remix::Picture> ReadPictureFile(const std::string& path, std::string& error) {
  InputFile in;
  if (!in.Open(path, error)) return std::nullopt;
  std::vector<uint8_t> bytes;
  // One byte over the limit is asked for, so that a file too large can be told from one of exactly
  // the limit.
  if (!in.ReadUpTo(kMaxFileBytes + 1, bytes, error)) return std::nullopt;
  const auto fail = [&](const std::string& why) {
    error = Quoted(path) + " " + why;
    return std::nullopt;
  };
  if (bytes.empty()) return fail("is empty");
  if (bytes.size() > kMaxFileBytes) return fail("is larger than any picture the remix takes");
  std::string why;
  int orientation = 1;
  std::optional<remix::Picture> picture;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The signature picks the decoder and the file's name plays no part; each length test comes
  // before the bytes it guards.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) {
    picture = DecodePng(bytes, why, orientation);
  } else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    picture = DecodeJpeg(bytes, why, orientation);
  } else if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
             std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    picture = DecodeWebp(bytes, why, orientation);
  } else {
    return fail("is not a PNG, JPEG or WebP picture");
  }
  if (!picture) return fail(why);
  // Turned last, on the decoded and perhaps reduced pixels; orientation is still 1 if the decoder
  // found no EXIF value.
  Orient(*picture, orientation);
  return picture;
}

}  // namespace tool
