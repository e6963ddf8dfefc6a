// intro-tool encode: a 320x200 PNG of up to 256 colours into an RLE picture file, and its palette.
#include <string>

#include "gfx/rle_encode.h"
#include "lib/command.h"
#include "lib/data/picture_colours.h"
#include "lib/files/output_file.h"
#include "lib/png/png_io.h"
#include "lib/text_format.h"
#include "platform/vga.h"

namespace {

// Turns a PNG into the intro's RLE picture file and, on request, a palette file. The image is read
// and reduced to colour indices plus a colour list; the indices go through EncodePicture and the
// list through PaletteOfColours. Both results are complete in memory before an output is opened.
// The two files then move through Open, Write, Close and Commit in step, and notes about lost
// detail follow once they are committed.
constexpr const char* kUsage =
    "usage: intro-tool encode IN.png OUT [--palette PALETTE]\n"
    "\n"
    "Encodes a 320x200 PNG into an RLE picture file for the intro (data.001 to data.003).\n"
    "An indexed PNG keeps its colour indices; an RGB or grey PNG of at most 256 distinct colours\n"
    "gets them numbered in the order they first appear, row by row from the top left.\n"
    "\n"
    "  --palette PALETTE  also write the PNG's colours as a 768-byte palette file (data.000):\n"
    "                     each 8-bit level v becomes the 6-bit (v * 63 + 127) / 255, the nearest\n"
    "                     of the DAC's 64 levels; entries the picture has no colour for are black\n";

int EncodeMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("encode", message); };
  std::string in, out, palettePath;
  tool::CommandLine commandLine("encode", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("IN", in);
  CLI::Option* outArgument = app.add_option("OUT", out);
  app.add_option("--palette", palettePath, "a file name");
  if (const auto stop = commandLine.Parse(args)) return *stop;
  // Positionals fill in order, so a given OUT means IN was given too.
  if (!*outArgument) return fail("give an input PNG and an output file (see intro-tool encode --help)");

  std::string error;
  // A picture is exactly the screen; anything else is refused from the PNG's header.
  const auto image = tool::ReadPng(in, error, &tool::IsPictureSize);
  if (!image) return fail(error);
  const auto colours = tool::ColoursOfImage(*image, error);
  // The error text from ColoursOfImage is joined to the file name here, unlike ReadPng's, which is
  // shown as it comes.
  if (!colours) return fail(tool::Quoted(in) + " " + error);
  const std::vector<uint8_t> picture = EncodePicture(colours->indices);
  int rounded = 0;
  // Worked out even without --palette; rounded comes back as the number of components that had to
  // change. By the rule in kUsage, level 128 gives 8191 / 255, which is 32.
  const std::vector<uint8_t> palette = tool::PaletteOfColours(colours->colours, rounded);

  // Both outputs are made before either takes its name: a command that fails leaves both as
  // they were.
  tool::OutputFile pictureOut;
  tool::OutputFile paletteOut;
  const bool withPalette = !palettePath.empty();
  // Without --palette the && stops before paletteOut is touched, here and in the three steps
  // below, so it stays unopened.
  if (!pictureOut.Open(out, error) || (withPalette && !paletteOut.Open(palettePath, error))) return fail(error);
  if (!pictureOut.Write(picture, error) || (withPalette && !paletteOut.Write(palette, error))) return fail(error);
  // Both are closed before either is committed, so an error that shows up at closing is met while
  // neither has its name.
  if (!pictureOut.Close(error) || (withPalette && !paletteOut.Close(error))) return fail(error);
  if (!pictureOut.Commit(error) || (withPalette && !paletteOut.Commit(error))) return fail(error);
  if (image->transparentPixels > 0) {
    tool::Note("encode", tool::GroupDigits(image->transparentPixels) +
                             " pixels of the PNG are transparent or partly so; the intro has no transparency, so "
                             "each takes the colour stored under it, as if it were opaque");
  }
  // Rounding matters just when the palette is written: the picture file is made from indices and
  // holds no colour levels.
  if (withPalette && rounded > 0) {
    tool::Note("encode", std::to_string(rounded) +
                             " colour components are not one of the DAC's 64 levels and were rounded to the nearest");
  }
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kEncode, "encode", "make an RLE picture file (and a palette) from a 320x200 PNG", kUsage,
                   EncodeMain);
