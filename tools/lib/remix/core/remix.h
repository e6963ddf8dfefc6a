// The remix: a user's own pictures, as decoded pixels, made into a data set that the picture act plays right.
//
// One piece of code for intro-tool and the web page's module alike: it takes pixels that the
// caller has decoded (the tool with libpng, libjpeg-turbo and libwebp, the page with the
// browser), and gives back the four data files' bytes and a short report. It reads and writes
// no file, and its output depends on nothing but its inputs: every step is whole-number
// arithmetic except libimagequant's choice of picture 1's palette (see Remix).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace remix {

// A decoded picture: width x height pixels, row-major from the top left, four bytes a pixel
// (red, green, blue and straight, unpremultiplied alpha), already turned the way its EXIF
// orientation says. Transparency is laid over black.
//
// A picture of exactly 320x200 is taken as a screen already: it is used pixel for pixel, with
// no fit. Any other size has square pixels and is fitted to the screen's 4:3 shape.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// The largest picture taken: a caller should refuse larger ones from their headers, before
// taking memory for their pixels.
inline constexpr int kMaxSide = 16384;
inline constexpr int64_t kMaxPixels = int64_t{64} << 20;

// How a picture of another shape is made the screen's 4:3 (320x200 pixels of 5:6).
enum class Fit {
  kCrop,     // fill the screen, cutting off what overhangs, centred
  kPad,      // show it all, with black bars
  kStretch,  // the whole picture, out of shape
};

// How picture 1's colours stand for the ones between them.
enum class Dither {
  kNone,       // each pixel the nearest of the 256
  kOrdered,    // a fixed 8x8 pattern
  kDiffusion,  // Floyd-Steinberg, each pixel's error spread to its neighbours, scaled by strength
};

// In which order the layers of pictures 2 and 3 appear, 1 first.
enum class Order {
  kBrightness,  // dark to light
  kTopDown,     // a sweep from the top
  kRadial,      // from the centre out
};

struct Options {
  Fit fit = Fit::kCrop;
  Dither dither = Dither::kDiffusion;
  int strength = 100;  // percent of each pixel's error that diffusion passes on, 0 to 100
  Order order = Order::kBrightness;
};

// The four data files: data.000 (768 bytes of levels 0 to 63) and data.001 to data.003 (RLE
// pictures of 64,000 pixels).
using DataFiles = std::array<std::vector<uint8_t>, 4>;

// What the remix made of each picture, for one short summary.
struct PictureReport {
  bool fromDefault = false;  // not given: the default data set's picture (and, for 1, palette)
  bool layerMap = false;     // 2 and 3: the picture had at most 16 colours and is its own layer map
  int colours = 0;           // 1: palette entries that pixels use; 2 and 3: layers used, 0 included
  // Against the picture as fitted to the screen: picture 1 in the colours the DAC shows, 2 and 3
  // in grey, each layer its pixels' mean. In hundredths of a dB; -1 for no difference at all,
  // and 0 for a default picture.
  int psnrCentiDb = 0;
};

struct Report {
  std::array<PictureReport, 3> pictures;
  int fadeSteps = 0;  // L, the palette's highest byte: the steps of each of picture 1's fades
  // The entry that was given (63, 63, 63) because picture 1 reaches no 63 itself, so that the
  // fades keep their length and the run its 101,437 ms of waits; -1 when it was not needed.
  int addedTopEntry = -1;
  // Picture 3's pixels in layers 10, 12 and 13, which turn red at the end of the act, and the
  // box that holds them (left, top, right, bottom, inclusive; all -1 when there are none).
  int redPixels = 0;
  std::array<int, 4> redBox = {-1, -1, -1, -1};

  // A few lines, one a picture and one for the red parts, each ending in a line break.
  std::string Summary() const;
};

struct Result {
  DataFiles files;
  Report report;
};

// Makes a data set of up to three pictures; a picture left out (nothing in its place, or fewer
// than three given) is taken from defaults, the default data set's four files, as are picture
// 1's palette with it. Nothing, and error (one line), when a picture is empty or larger than
// the limits above, or a default file is missing.
//
// Picture 1 is fitted and quantised to 256 colours in the DAC's 6-bit levels: libimagequant
// chooses the palette, in 6-bit levels (its posterisation of 2 bits), which our own whole-number
// code then refines and maps the pixels to. The palette's highest byte is 63, so that each fade
// takes 63 steps; where picture 1 reaches no 63, an entry that no pixel uses gets it.
// Pictures 2 and 3 are posterised into layers: 0 the background, 1 to 15 in the order chosen;
// for picture 3, 1 to 13 the figure and 14 and 15 its brightest parts, which stand out last.
//
// Same inputs, same bytes: the only floating point is libimagequant's, which the caller runs
// on one thread (its k-means sums in an order that depends on the number of threads; a build
// without OpenMP, as the web page's, has one). Its palette is taken in the order of its levels,
// not in its own, which the C library's qsort decides between entries of equal popularity.
std::optional<Result> Remix(const std::array<std::optional<Picture>, 3>& pictures, const Options& options,
                            const DataFiles& defaults, std::string& error);

}  // namespace remix
