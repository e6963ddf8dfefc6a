// intro-tool encode: a 320x200 PNG of up to 256 colours into an RLE picture file, and its palette.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "gfx/rle_encode.h"
#include "lib/command.h"
#include "lib/png_io.h"
#include "platform/vga.h"

namespace {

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

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    unlink(path.c_str());
    return false;
  }
  return true;
}

int EncodeMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("encode", message); };
  std::string in, out, palettePath;
  tool::CommandLine commandLine("encode", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("IN", in);
  CLI::Option* outArgument = app.add_option("OUT", out);
  app.add_option("--palette", palettePath, "a file name");
  if (const auto stop = commandLine.Parse(args)) return *stop;
  if (!*outArgument) return fail("give an input PNG and an output file (see intro-tool encode --help)");

  std::string error;
  const auto image = tool::ReadPng(in, error);
  if (!image) return fail(error);
  if (image->width != kScreenWidth || image->height != kScreenHeight) {
    return fail("'" + in + "' is " + std::to_string(image->width) + "x" + std::to_string(image->height) +
                "; a picture for the intro is 320x200");
  }
  std::vector<uint8_t> indices;
  std::vector<uint8_t> colours;  // 8-bit RGB, three bytes an index
  if (image->indexed()) {
    indices = image->pixels;
    colours = image->palette;
  } else {
    std::map<uint32_t, uint8_t> seen;
    indices.resize(kVisibleBytes);
    for (std::size_t i = 0; i < kVisibleBytes; ++i) {
      const uint8_t* p = &image->pixels[i * 3];
      const uint32_t key = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
      auto it = seen.find(key);
      if (it == seen.end()) {
        if (seen.size() == 256) {
          return fail("'" + in +
                      "' has more than 256 colours; the intro's pictures have one DAC entry for each, "
                      "so reduce it to 256 (an indexed PNG) first");
        }
        it = seen.emplace(key, static_cast<uint8_t>(seen.size())).first;
        colours.insert(colours.end(), p, p + 3);
      }
      indices[i] = it->second;
    }
  }
  if (!WriteFile(out, EncodePicture(indices), error)) return fail(error);
  if (!palettePath.empty()) {
    std::vector<uint8_t> palette(vga::kDacBytes, 0);
    int rounded = 0;
    for (std::size_t i = 0; i < colours.size() && i < vga::kDacBytes; ++i) {
      const uint8_t level = static_cast<uint8_t>((colours[i] * 63 + 127) / 255);
      palette[i] = level;
      if (vga::LevelTo8Bit(level) != colours[i]) ++rounded;
    }
    if (!WriteFile(palettePath, palette, error)) return fail(error);
    if (rounded > 0) {
      std::fprintf(stderr,
                   "intro-tool encode: note: %d colour components are not one of the DAC's 64 levels and were "
                   "rounded to the nearest\n",
                   rounded);
    }
  }
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kEncode, "encode", "make an RLE picture file (and a palette) from a 320x200 PNG", kUsage,
                   EncodeMain);
