// intro-tool glyphs: the font's byte table as raw bytes, or a review sheet of its glyphs as a PNG.
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "gfx/font.h"
#include "lib/command.h"
#include "lib/files/output_file.h"
#include "lib/files/standard_output.h"
#include "lib/png/png_io.h"
#include "platform/vga.h"

namespace {

constexpr const char* kUsage =
    "usage: intro-tool glyphs [--png FILE | --force]\n"
    "\n"
    "Without options, writes the font's glyph table to standard output: 52 glyphs of 16 rows\n"
    "by 12 columns, one byte a pixel, 9,984 bytes in all; not to a terminal unless --force.\n"
    "\n"
    "  --png FILE  instead draw every glyph with its shadow, four times enlarged and numbered\n"
    "              by its place in the character order, above the whole set at twice its\n"
    "              size and at its own size, and write that sheet to FILE\n"
    "  --force     write the table to standard output even where that is a terminal\n";

// The sheet's colours: the dark background, the 12x16 cells a shade lighter, and the face
// and shadow as the greetings act sets DAC entries 240 and 241.
enum SheetColour : uint8_t { kBackground, kCell, kFace, kShadow, kSheetColours };

constexpr int kScale = 4;
constexpr int kColumns = 13;
constexpr int kMargin = 16;
// A drawn cell: the glyph's 12x16 pixels from (1, 1) and its shadow one further each way.
constexpr int kDrawnWidth = 14;
constexpr int kDrawnHeight = 18;
constexpr int kLabelGap = 4;
constexpr int kPitchX = kDrawnWidth * kScale + 16;
constexpr int kPitchY = kDrawnHeight * kScale + kLabelGap + kDrawnHeight + 12;
constexpr int kSheetRows = (kGlyphCount + kColumns - 1) / kColumns;
constexpr int kSampleHalf = kGlyphCount / 2;
constexpr int kSampleWidth = kSampleHalf * 12 + 2;

// x and y are the pixel's place in its cell, 1 to 12 and 1 to 16 inside it.
uint8_t SheetColourOf(uint8_t deviceColour, int x, int y) {
  if (deviceColour == kFaceColour) return kFace;
  if (deviceColour == kShadowColour) return kShadow;
  return (x >= 1 && x <= 12 && y >= 1 && y <= 16) ? kCell : kBackground;
}

// Copies the top-left width x height pixels of the screen into the sheet at (left, top),
// each pixel scale x scale. Cells are 12 pixels apart from x = 0.
void CopyScreen(tool::Image& sheet, int left, int top, int width, int height, int scale) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t colour = SheetColourOf(VideoMemory[y * kScreenWidth + x], x == 0 ? 0 : (x - 1) % 12 + 1, y);
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          sheet.pixels[(top + y * scale + dy) * sheet.width + left + x * scale + dx] = colour;
        }
      }
    }
  }
}

void ClearScreen() { std::memset(VideoMemory, 0, kVideoMemorySize); }

tool::Image DrawSheet() {
  tool::Image sheet;
  const int samplesTop = kMargin + kSheetRows * kPitchY;
  sheet.width = kMargin * 2 + kColumns * kPitchX - 16;
  sheet.height = samplesTop + 2 * (kDrawnHeight * 2 + 8) + 2 * (kDrawnHeight + 4) + kMargin;
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height, kBackground);
  sheet.palette.resize(kSheetColours * 3);
  const auto setColour = [&sheet](SheetColour c, uint8_t r, uint8_t g, uint8_t b) {
    sheet.palette[c * 3] = r;
    sheet.palette[c * 3 + 1] = g;
    sheet.palette[c * 3 + 2] = b;
  };
  setColour(kBackground, 14, 14, 20);
  setColour(kCell, 34, 34, 46);
  setColour(kFace, vga::LevelTo8Bit(63), vga::LevelTo8Bit(63), vga::LevelTo8Bit(63));
  setColour(kShadow, vga::LevelTo8Bit(40), vga::LevelTo8Bit(20), vga::LevelTo8Bit(40));

  // Each glyph through DrawGlyph itself, so the sheet shows the shadow exactly as the screen does.
  for (int i = 0; i < kGlyphCount; ++i) {
    const int left = kMargin + (i % kColumns) * kPitchX;
    const int top = kMargin + (i / kColumns) * kPitchY;
    ClearScreen();
    DrawGlyph(static_cast<uint8_t>(Charset[i]), 0, 0);
    CopyScreen(sheet, left, top, kDrawnWidth, kDrawnHeight, kScale);
    ClearScreen();
    const std::string label = std::to_string(i + 1);
    PutText(label, 0, 0);
    CopyScreen(sheet, left, top + kDrawnHeight * kScale + kLabelGap, static_cast<int>(label.size()) * 12 + 2,
               kDrawnHeight, 1);
  }

  // The set as text, in two halves, at twice and at its own size.
  const std::string_view order(Charset, kGlyphCount);
  int top = samplesTop;
  for (int scale : {2, 1}) {
    for (int half = 0; half < 2; ++half) {
      ClearScreen();
      PutText(order.substr(half * kSampleHalf, kSampleHalf), 0, 0);
      CopyScreen(sheet, kMargin, top, kSampleWidth, kDrawnHeight, scale);
      top += kDrawnHeight * scale + (scale == 2 ? 8 : 4);
    }
  }
  ClearScreen();
  return sheet;
}

int GlyphsMain(const std::vector<std::string>& args) {
  std::string pngPath;
  bool force = false;
  tool::CommandLine commandLine("glyphs", kUsage);
  commandLine.app().add_option("--png", pngPath, "a file name");
  commandLine.app().add_flag("--force", force);
  if (const auto stop = commandLine.Parse(args)) return *stop;
  if (force && !pngPath.empty()) return tool::Fail("glyphs", "--force is for the table on a terminal, not --png");
  if (!pngPath.empty()) {
    // Mode 13h pixels are 5:6 on a 4:3 screen; the enlarged ones keep that shape.
    const std::string error = tool::WritePng(pngPath, DrawSheet(), 5, 6);
    if (!error.empty()) return tool::Fail("glyphs", error);
    return 0;
  }
  // Bytes a terminal would take for text and controls, as every binary output would be.
  if (!force && isatty(STDOUT_FILENO))
    return tool::Fail("glyphs", tool::BinaryToTerminal("-") + ": redirect it to a file, or give --force");
  // Checked with every other write to standard output once the command is done.
  tool::WriteOut(std::string_view(reinterpret_cast<const char*>(GlyphTable), sizeof GlyphTable));
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kGlyphs, "glyphs", "write the font's glyph table, or draw it as a PNG sheet", kUsage, GlyphsMain);
