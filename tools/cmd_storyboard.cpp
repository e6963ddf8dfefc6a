// intro-tool storyboard: one sheet of thumbnails of the whole run, each labelled with its time and act.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/command.h"
#include "lib/files/data_dir.h"
#include "lib/files/output_file.h"
#include "lib/png/png_io.h"
#include "lib/run/sampler.h"
#include "lib/screen/frame_renderer.h"
#include "lib/text_format.h"
#include "platform/cp437.h"

namespace {

constexpr const char* kUsage =
    "usage: intro-tool storyboard OUT.png [--data DIR] [--every S] [--columns N]\n"
    "\n"
    "Plays the intro on the virtual clock as capture does and lays out a thumbnail of the screen\n"
    "every S seconds, each labelled with its time and its act (picture, greetings, finale, or end\n"
    "once the program has ended), on one RGB sheet. OUT may be - for standard output.\n"
    "\n"
    "  --data DIR   read data.000 to data.003 from DIR (default: the current directory)\n"
    "  --every S    seconds between thumbnails, or minutes and seconds (default 2)\n"
    "  --columns N  thumbnails a row (default 8)\n";

constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 120;
constexpr int kGap = 8;
constexpr int kLabelHeight = tool::kCellHeight;
constexpr int kMaxThumbs = 2000;
constexpr uint8_t kBackground[3] = {24, 24, 28};
constexpr uint8_t kTimeColour[3] = {230, 230, 230};
constexpr uint8_t kActColour[3] = {120, 200, 255};

class Sheet {
 public:
  Sheet(int width, int height) : width_(width), height_(height) {
    image_.width = width;
    image_.height = height;
    image_.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0; i < image_.pixels.size(); i += 3) std::memcpy(&image_.pixels[i], kBackground, 3);
  }

  void Paste(const tool::Image& rgb, int x0, int y0) {
    for (int y = 0; y < rgb.height; ++y) {
      std::memcpy(At(x0, y0 + y), &rgb.pixels[static_cast<std::size_t>(y * rgb.width) * 3],
                  static_cast<std::size_t>(rgb.width) * 3);
    }
  }

  // Text in the console font; returns the x after it. Stops at the right edge.
  int Text(const tool::ConsoleFont& font, std::string_view text, int x, int y, const uint8_t colour[3]) {
    for (char ch : text) {
      if (x + tool::kCellWidth > width_) break;
      const uint8_t* glyph = font.Glyph(platform::Cp437ToUnicode(static_cast<uint8_t>(ch)));
      for (int row = 0; row < tool::kCellHeight; ++row) {
        for (int col = 0; col < tool::kCellWidth; ++col) {
          if (glyph[row] & (0x80 >> col)) std::memcpy(At(x + col, y + row), colour, 3);
        }
      }
      x += tool::kCellWidth;
    }
    return x;
  }

  const tool::Image& image() const { return image_; }

 private:
  uint8_t* At(int x, int y) {
    return &image_
                .pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) *
                        3];
  }

  int width_;
  int height_;
  tool::Image image_;
};

// "1:04" on whole seconds, "1:04.500" otherwise.
std::string ShortTime(tool::Ticks t) {
  std::string text = tool::FormatTime(t);
  if (t % platform::kTicksPerSecond == 0 && text.size() > 4) text.resize(text.size() - 4);
  return text;
}

// "2 s", "0.5 s".
std::string Seconds(tool::Ticks t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(t) / platform::kTicksPerSecond);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " s";
}

struct Thumb {
  tool::Image image;
  tool::Ticks time;
  std::string act;
};

int StoryboardMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("storyboard", message); };
  std::string out;
  std::string dataDir;
  std::string everyText, columnsText;
  tool::CommandLine commandLine("storyboard", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("OUT", out);
  app.add_option("--data", dataDir, "a directory");
  CLI::Option* everyOption = app.add_option("--every", everyText, "a time");
  CLI::Option* columnsOption = app.add_option("--columns", columnsText, "a number");
  if (const auto stop = commandLine.Parse(args)) return *stop;

  tool::Ticks every = 2 * platform::kTicksPerSecond;
  int columns = 8;
  if (*everyOption) {
    const auto t = tool::ParseTime(everyText);
    if (!t || *t <= 0) return fail("--every takes seconds above 0 (2, 0.5 or 1:00), not " + tool::Quoted(everyText));
    every = *t;
  }
  if (*columnsOption) {
    const std::string& v = columnsText;
    columns = 0;
    for (char c : v) columns = (c >= '0' && c <= '9' && columns < 1000) ? columns * 10 + (c - '0') : -1;
    if (v.empty() || columns < 1 || columns > 100) return fail("--columns takes 1 to 100, not " + tool::Quoted(v));
  }
  if (out.empty()) return fail("missing the output name (see intro-tool storyboard --help)");
  if (out != "-" && (out.size() < 4 || out.substr(out.size() - 4) != ".png")) {
    return fail("the output is a PNG file: " + tool::Quoted(out));
  }
  std::string error;
  const tool::ConsoleFont* font = tool::TextScreenFont(error);
  if (!font) return fail(error);
  tool::DataDirectory data;
  if (!data.Open(dataDir, error)) return fail(error);
  // Taken before the run, so that an output that cannot be written fails at once.
  tool::OutputFile output;
  if (!output.Open(out, error)) return fail(error);

  // A thumbnail at every multiple of S, up to the first one after the program has ended.
  tool::SampleOptions options;
  options.dataDir = data.fd();
  options.rate = tool::Rate{platform::kTicksPerSecond, every};
  options.hold = every;
  tool::FrameRenderer renderer(kThumbWidth, kThumbHeight, true);
  std::vector<Thumb> thumbs;
  const auto result = tool::SampleRun(options, [&](const tool::Sample& sample) {
    if (thumbs.size() >= kMaxThumbs) {
      error = "more than " + std::to_string(kMaxThumbs) + " thumbnails: give a larger --every";
      return false;
    }
    bool same = false;
    const tool::Image* image = renderer.Render(sample, same, error);
    if (!image) return false;
    thumbs.push_back(Thumb{*image, sample.time, std::string(sample.act)});
    return true;
  });
  if (!error.empty()) return fail(error);

  const int count = static_cast<int>(thumbs.size());
  columns = std::min(columns, count);
  const int rows = (count + columns - 1) / columns;
  const int cellWidth = kThumbWidth + kGap;
  const int cellHeight = kThumbHeight + kLabelHeight + kGap + kGap / 2;
  const int titleHeight = kLabelHeight + kGap;
  Sheet sheet(kGap + columns * cellWidth, kGap + titleHeight + rows * cellHeight);
  const std::string title = "a frame every " + Seconds(every) + "; the program ends at " +
                            tool::FormatTime(result.endTime) + " with exit code " + std::to_string(result.exitCode);
  sheet.Text(*font, title, kGap, kGap, kTimeColour);
  for (int i = 0; i < count; ++i) {
    const int x = kGap + (i % columns) * cellWidth;
    const int y = kGap + titleHeight + (i / columns) * cellHeight;
    sheet.Paste(thumbs[static_cast<std::size_t>(i)].image, x, y);
    const int after = sheet.Text(*font, ShortTime(thumbs[static_cast<std::size_t>(i)].time), x,
                                 y + kThumbHeight + kGap / 2, kTimeColour);
    sheet.Text(*font, thumbs[static_cast<std::size_t>(i)].act, after + tool::kCellWidth, y + kThumbHeight + kGap / 2,
               kActColour);
  }
  const auto png = tool::EncodePng(sheet.image(), 1, 1, error);
  if (!png || !output.Write(*png, error) || !output.Commit(error)) return fail(error);
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kStoryboard, "storyboard", "one sheet of labelled thumbnails of the whole run", kUsage,
                   StoryboardMain);
