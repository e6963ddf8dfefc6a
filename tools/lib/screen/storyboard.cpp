// A storyboard: the run sampled at a steady interval, each thumbnail labelled in the console font.
#include "lib/screen/storyboard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "lib/run/sampler.h"
#include "lib/screen/console_font.h"
#include "lib/screen/frame_renderer.h"
#include "platform/cp437.h"

namespace tool {
namespace {

constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 120;
constexpr int kGap = 8;
constexpr int kLabelHeight = kCellHeight;
// At 160x120 in RGB a thumbnail takes 57600 bytes, so this bounds the pixels held in memory to
// about 115 MB.
constexpr int kMaxThumbs = 2000;
constexpr uint8_t kBackground[3] = {24, 24, 28};
constexpr uint8_t kTimeColour[3] = {230, 230, 230};
constexpr uint8_t kActColour[3] = {120, 200, 255};

// An RGB canvas without general clipping: Paste checks no bounds and Text checks the right edge
// alone, so callers must size the sheet to hold what they place.
class Sheet {
 public:
  Sheet(int width, int height) : width_(width), height_(height) {
    image_.width = width;
    image_.height = height;
    image_.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0; i < image_.pixels.size(); i += 3) std::memcpy(&image_.pixels[i], kBackground, 3);
  }

  // Three bytes a pixel are copied, so the image must be RGB, not indexed.
  void Paste(const Image& rgb, int x0, int y0) {
    for (int y = 0; y < rgb.height; ++y) {
      std::memcpy(At(x0, y0 + y), &rgb.pixels[static_cast<std::size_t>(y * rgb.width) * 3],
                  static_cast<std::size_t>(rgb.width) * 3);
    }
  }

  // Text in the console font; returns the x after it. Stops at the right edge.
  int Text(const ConsoleFont& font, std::string_view text, int x, int y, const uint8_t colour[3]) {
    for (char ch : text) {
      if (x + kCellWidth > width_) break;
      // Each byte is a code page 437 character, not UTF-8; the cast keeps 80h to FFh from turning
      // negative where char is signed.
      const uint8_t* glyph = font.Glyph(platform::Cp437ToUnicode(static_cast<uint8_t>(ch)));
      for (int row = 0; row < kCellHeight; ++row) {
        for (int col = 0; col < kCellWidth; ++col) {
          // Bit 7 is the left dot, so column 0 tests 0x80 and column 7 tests 0x01. Clear dots are
          // skipped and leave the background showing.
          if (glyph[row] & (0x80 >> col)) std::memcpy(At(x + col, y + row), colour, 3);
        }
      }
      x += kCellWidth;
    }
    return x;
  }

  const Image& image() const { return image_; }

 private:
  uint8_t* At(int x, int y) {
    return &image_
                .pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) *
                        3];
  }

  int width_;
  int height_;
  Image image_;
};

// "1:04" on whole seconds, "1:04.500" otherwise.
std::string ShortTime(Ticks t) {
  std::string text = FormatTime(t);
  // Cuts the ".000" off the end; the size check keeps the subtraction from wrapping around.
  if (t % platform::kTicksPerSecond == 0 && text.size() > 4) text.resize(text.size() - 4);
  return text;
}

// "2 s", "0.5 s".
std::string Seconds(Ticks t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(t) / platform::kTicksPerSecond);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  // The zeros go first and stop at the point, so 10 s passes from "10.000" through "10." to "10"
  // and keeps its own zero.
  if (s.back() == '.') s.pop_back();
  return s + " s";
}

struct Thumb {
  Image image;
  Ticks time;
  std::string act;
};

}  // namespace

std::optional<Image> MakeStoryboard(const StoryboardOptions& o, std::string& error) {
  const ConsoleFont* font = TextScreenFont(error);
  if (!font) return std::nullopt;
  // A thumbnail at every multiple of every, up to the first one after the program has ended.
  SampleOptions options;
  options.dataDir = o.dataDir;
  // kTicksPerSecond / every frames a second puts one sample at each step of every ticks.
  options.rate = Rate{platform::kTicksPerSecond, o.every};
  options.hold = o.every;
  // With until at 10 s and every at 3 s this is 10 / 3 + 1 = 4, the count of the times 0, 3, 6 and
  // 9 s. A negative until sets no end here.
  if (o.until >= 0) options.endFrame = o.until / o.every + 1;
  FrameRenderer renderer(kThumbWidth, kThumbHeight, true);
  std::vector<Thumb> thumbs;
  // After the run a non-empty error is what marks failure, so text left from before must not
  // remain.
  error.clear();
  const auto result = SampleRun(options, [&](const Sample& sample) {
    if (thumbs.size() >= kMaxThumbs) {
      error = "more than " + std::to_string(kMaxThumbs) + " thumbnails: give a larger --every";
      return false;
    }
    bool same = false;
    const Image* image = renderer.Render(sample, same, error);
    if (!image) return false;
    // The image is copied because Render returns the renderer's own frame, which the next changed
    // sample overwrites.
    thumbs.push_back(Thumb{*image, sample.time, std::string(sample.act)});
    return true;
  });
  if (!error.empty()) return std::nullopt;

  const int count = static_cast<int>(thumbs.size());
  // At least one column, even with no thumbnails or an o.columns of zero or less, since the row
  // count and the positions divide by it.
  const int columns = std::max(1, std::min(o.columns, count));
  // Rounds up so that a part-filled last row counts: 7 thumbnails in 3 columns make 9 / 3 = 3
  // rows.
  const int rows = (count + columns - 1) / columns;
  const int cellWidth = kThumbWidth + kGap;
  const int cellHeight = kThumbHeight + kLabelHeight + kGap + kGap / 2;
  const int titleHeight = kLabelHeight + kGap;
  // Each cell carries the gap on its right and below, so one more kGap makes the left and top
  // margins: 5 columns are 8 + 5 * 168 = 848 wide.
  Sheet sheet(kGap + columns * cellWidth, kGap + titleHeight + rows * cellHeight);
  const std::string title = !o.title.empty()
                                ? o.title
                                : "a frame every " + Seconds(o.every) + "; the program ends at " +
                                      FormatTime(result.endTime) + " with exit code " + std::to_string(result.exitCode);
  sheet.Text(*font, title, kGap, kGap, kTimeColour);
  for (int i = 0; i < count; ++i) {
    // Cells fill row by row: with 5 columns, thumbnail 7 is in column 2 of row 1, at x = 8 + 2 *
    // 168 = 344 and y = 32 + 148 = 180.
    const int x = kGap + (i % columns) * cellWidth;
    const int y = kGap + titleHeight + (i / columns) * cellHeight;
    sheet.Paste(thumbs[static_cast<std::size_t>(i)].image, x, y);
    const int after = sheet.Text(*font, ShortTime(thumbs[static_cast<std::size_t>(i)].time), x,
                                 y + kThumbHeight + kGap / 2, kTimeColour);
    // The act follows the time after one blank cell, wherever that label ended, as times vary in
    // length.
    sheet.Text(*font, thumbs[static_cast<std::size_t>(i)].act, after + kCellWidth, y + kThumbHeight + kGap / 2,
               kActColour);
  }
  return sheet.image();
}

}  // namespace tool
