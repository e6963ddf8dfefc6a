// The remix as a whole: each picture to its data file, the default set for those not given, and the summary.
#include "lib/remix/core/remix.h"

#include <algorithm>

#include "gfx/rle_encode.h"
#include "lib/remix/core/parts.h"

namespace remix {
namespace {

using detail::kPixels;
using detail::kW;

// A well-formed picture file's pixels, for the report on a default picture: literals, and FE runs
// whose length bytes of FF go on; what lies past 64,000 pixels or the file's end is not needed.
std::vector<uint8_t> DecodePicture(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> pixels;
  pixels.reserve(kPixels);
  std::size_t at = 0;
  // Past the end this yields a fixed byte instead of reading outside the file, so a run cut short
  // still decodes to something.
  const auto next = [&]() -> uint8_t { return at < file.size() ? file[at++] : 0x1A; };
  while (at < file.size() && pixels.size() < kPixels) {
    const uint8_t b = next();
    if (b != 0xFE) {
      pixels.push_back(b);
      continue;
    }
    std::size_t length = 0;
    uint8_t part = 0;
    // Length bytes add up until one is below FF: FF FF 05 is 255 + 255 + 5 = 515, and a run of
    // exactly 255 needs FF 00.
    do {
      part = next();
      length += part;
    } while (part == 0xFF && at < file.size());
    const uint8_t c = next();
    // Cut to the room left, so that a run reaching past the last pixel can't make the picture
    // larger than kPixels.
    pixels.insert(pixels.end(), std::min(length, kPixels - pixels.size()), c);
  }
  // A file that ends early is filled up with 0, because FindRed indexes all kPixels without
  // checking the size.
  pixels.resize(kPixels, 0);
  return pixels;
}

// Values of 16 and above are passed over: a default file's bytes are not limited to layers, and
// seen has only 16 places.
int LayersUsed(const std::vector<uint8_t>& pixels) {
  std::array<bool, 16> seen{};
  for (uint8_t p : pixels) {
    if (p < 16) seen[p] = true;
  }
  return static_cast<int>(std::count(seen.begin(), seen.end(), true));
}

void FindRed(const std::vector<uint8_t>& picture3, Report& report) {
  for (std::size_t i = 0; i < kPixels; ++i) {
    const uint8_t l = picture3[i];
    if (l != 10 && l != 12 && l != 13) continue;
    const int x = static_cast<int>(i % kW), y = static_cast<int>(i / kW);
    auto& box = report.redBox;
    // The first red pixel replaces the box outright. Its starting values are -1, and a minimum
    // taken against those would stay at -1.
    if (report.redPixels++ == 0) box = {x, y, x, y};
    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  }
}

// Takes hundredths of a dB and pads the fraction to two digits: 3805 gives "PSNR 38.05 dB", not
// "38.5". A negative value is the mark for no error at all.
std::string Decibels(int centi) {
  if (centi < 0) return "no difference";
  const std::string frac = std::to_string(centi % 100);
  return "PSNR " + std::to_string(centi / 100) + "." + (frac.size() < 2 ? "0" : "") + frac + " dB";
}

bool CheckPicture(const Picture& p, int number, std::string& error) {
  const std::string name = "picture " + std::to_string(number);
  if (p.width <= 0 || p.height <= 0) {
    error = name + " has no pixels";
    return false;
  }
  // Both limits count: a picture of 16384x4096 has exactly kMaxPixels and is taken, but one more
  // row is refused although each side is within kMaxSide.
  if (p.width > kMaxSide || p.height > kMaxSide || int64_t{p.width} * p.height > kMaxPixels) {
    error = name + " is " + std::to_string(p.width) + "x" + std::to_string(p.height) + ", larger than the remix takes";
    return false;
  }
  // The fitting code indexes rgba from width and height alone, so the size has to match exactly
  // before it runs.
  if (p.rgba.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4) {
    error = name + " does not hold 4 bytes for each of its " + std::to_string(p.width) + "x" +
            std::to_string(p.height) + " pixels";
    return false;
  }
  return true;
}

}  // namespace

// Every input is checked before any picture is worked on, so the later steps can index pictures
// and defaults freely. Picture 1 fills files 0 and 1, pictures 2 and 3 fill the files of their own
// number, and the red pixels are looked for last, when picture 3's layers are known.
std::optional<Result> Remix(const std::array<std::optional<Picture>, 3>& pictures, const Options& options,
                            const DataFiles& defaults, std::string& error) {
  for (int i = 0; i < 3; ++i) {
    if (pictures[static_cast<std::size_t>(i)] && !CheckPicture(*pictures[static_cast<std::size_t>(i)], i + 1, error)) {
      return std::nullopt;
    }
    // Picture i + 1 lives in defaults[i + 1]. Picture 1 also needs the palette in defaults[0], of
    // which the 768 bytes copied below must be there.
    if (!pictures[static_cast<std::size_t>(i)] &&
        (defaults[static_cast<std::size_t>(i + 1)].empty() || (i == 0 && defaults[0].size() < 768))) {
      error = "picture " + std::to_string(i + 1) + " is not given, and the default data set lacks it";
      return std::nullopt;
    }
  }
  Result result;
  Report& report = result.report;
  const int strength = std::clamp(options.strength, 0, 100);

  if (const auto& p = pictures[0]) {
    const auto q = detail::QuantiseTitle(detail::FitArea(*p, options.fit), options.dither, strength, error);
    if (!q) return std::nullopt;
    result.files[0] = q->palette;
    result.files[1] = EncodePicture(q->indices);
    report.pictures[0].colours = q->used;
    report.pictures[0].psnrCentiDb = q->psnrCentiDb;
    report.addedTopEntry = q->addedTopEntry;
  } else {
    result.files[0].assign(defaults[0].begin(), defaults[0].begin() + 768);
    result.files[1] = defaults[1];
    std::array<bool, 256> seen{};
    // No quantiser has counted the colours here, so the file is decoded and its distinct indices
    // are counted. The PSNR keeps its 0.
    for (uint8_t i : DecodePicture(defaults[1])) seen[i] = true;
    report.pictures[0].fromDefault = true;
    report.pictures[0].colours = static_cast<int>(std::count(seen.begin(), seen.end(), true));
  }
  // Read from the finished palette, so it has to follow both branches above. An all-black palette
  // still counts as one step.
  report.fadeSteps = std::max<int>(1, *std::max_element(result.files[0].begin(), result.files[0].end()));

  std::vector<uint8_t> picture3;
  for (int n = 2; n <= 3; ++n) {
    const auto& p = pictures[static_cast<std::size_t>(n - 1)];
    PictureReport& r = report.pictures[static_cast<std::size_t>(n - 1)];
    std::vector<uint8_t>& file = result.files[static_cast<std::size_t>(n)];
    if (!p) {
      file = defaults[static_cast<std::size_t>(n)];
      const std::vector<uint8_t> pixels = DecodePicture(file);
      r.fromDefault = true;
      r.colours = LayersUsed(pixels);
      if (n == 3) picture3 = pixels;
      continue;
    }
    detail::Layered layered;
    // The colours are counted in the picture as given, before any fit, because the averaging in
    // FitArea would blend new ones along the edges. A layer map therefore goes through FitNearest,
    // which only picks existing pixels, and LayerMap can look each one up in the list.
    if (const auto colours = detail::FewColours(*p, 16)) {
      r.layerMap = true;
      layered = detail::LayerMap(detail::FitNearest(*p, options.fit), *colours, options.order);
    } else {
      layered = detail::LayerPicture(detail::FitArea(*p, options.fit), options.order, n == 3);
    }
    r.colours = layered.used;
    r.psnrCentiDb = layered.psnrCentiDb;
    file = EncodePicture(layered.layers);
    // Moved only after EncodePicture has read the layers; FindRed needs them once the loop is
    // over.
    if (n == 3) picture3 = std::move(layered.layers);
  }
  FindRed(picture3, report);
  return result;
}

std::string Report::Summary() const {
  std::string text;
  for (int n = 1; n <= 3; ++n) {
    const PictureReport& p = pictures[static_cast<std::size_t>(n - 1)];
    text += "picture " + std::to_string(n) + ": ";
    if (p.fromDefault) text += "the default set's, ";
    text += std::to_string(p.colours) + (n == 1 ? " colours" : " layers");
    if (p.layerMap) text += " (its own layer map)";
    // A default picture was compared with nothing, so its PSNR of 0 is left out rather than
    // printed as a result.
    if (!p.fromDefault) text += ", " + Decibels(p.psnrCentiDb) + (n == 1 ? "" : " in grey");
    if (n == 1) {
      text += "; each fade " + std::to_string(fadeSteps) + " steps (L = " + std::to_string(fadeSteps) + ")";
      if (addedTopEntry >= 0) {
        text += "; it reaches no level 63, so unused entry " + std::to_string(addedTopEntry) +
                " is (63, 63, 63) to keep the run's length";
      }
    }
    text += "\n";
  }
  if (redPixels == 0) {
    text += "picture 3: nothing turns red (no pixel in layers 10, 12 or 13)\n";
  } else {
    // The share in tenths of a percent, rounded to the nearest: 1,234 red pixels give (1,234,000 +
    // 32,000) / 64,000 = 19, printed as 1.9%.
    const int tenths = static_cast<int>((int64_t{redPixels} * 1000 + kPixels / 2) / kPixels);
    text += "picture 3: layers 10, 12 and 13 turn red: " + std::to_string(redPixels) + " pixels (" +
            std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "% of the screen), within x " +
            std::to_string(redBox[0]) + " to " + std::to_string(redBox[2]) + ", y " + std::to_string(redBox[1]) +
            " to " + std::to_string(redBox[3]) + "\n";
  }
  return text;
}

}  // namespace remix
