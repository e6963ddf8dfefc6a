// intro-tool decode: an RLE picture file through the intro's own loader into an indexed PNG.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gfx/picture.h"
#include "lib/command.h"
#include "lib/picture_info.h"
#include "lib/png_io.h"
#include "lib/render.h"
#include "platform/harness.h"
#include "platform/vga.h"

namespace {

constexpr const char* kUsage =
    "usage: intro-tool decode IN OUT.png [--palette FILE]\n"
    "\n"
    "Decodes an RLE picture file with the intro's own loader, onto a screen of colour 0, and\n"
    "writes the 320x200 screen as an indexed PNG marked with the 5:6 pixel aspect. A file that\n"
    "does not fill the screen exactly is still decoded, as the intro would, with a note.\n"
    "\n"
    "  --palette FILE  colour it with a palette file (data.000) as the DAC shows it;\n"
    "                  without one, index i is the grey level i\n";

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return std::nullopt;
  }
  return bytes;
}

int DecodeMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("decode", message); };
  std::string in, out, palettePath;
  tool::CommandLine commandLine("decode", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("IN", in);
  CLI::Option* outArgument = app.add_option("OUT", out);
  app.add_option("--palette", palettePath, "a file name");
  if (const auto stop = commandLine.Parse(args)) return *stop;
  if (!*outArgument) return fail("give a picture file and an output PNG (see intro-tool decode --help)");

  std::string error;
  tool::Image image;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.palette.resize(vga::kDacBytes);
  if (!palettePath.empty()) {
    const auto palette = ReadAll(palettePath, error);
    if (!palette) return fail(error);
    if (palette->size() < vga::kDacBytes) {
      return fail("'" + palettePath + "' holds " + std::to_string(palette->size()) +
                  " bytes; a palette file needs 768 (the intro stops with runtime error 100 on it)");
    }
    for (std::size_t i = 0; i < vga::kDacBytes; ++i) image.palette[i] = vga::LevelTo8Bit((*palette)[i]);
  } else {
    for (std::size_t i = 0; i < vga::kDacBytes; ++i) image.palette[i] = static_cast<uint8_t>(i / 3);
  }

  // The loader opens the file by name in the data directory, so the run gets the file's own.
  const std::filesystem::path path(in);
  const std::string dir = path.parent_path().empty() ? "." : path.parent_path().string();
  const std::string name = path.filename().string();
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return fail("cannot open directory '" + dir + "': " + std::strerror(errno));
  platform::Harness run;
  run.ReadDataFrom(dirFd);
  const int code = run.Play([&name] {
    // The screen of colour 0 that mode 13h starts with.
    SetVideoMode(vga::kModeGraphics);
    LoadPicture(name.c_str());
  });
  close(dirFd);
  std::string message = run.output();
  if (code != 0) {
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    std::string why = code == 2   ? "no such file"
                      : code == 5 ? "access denied: the loader opens a picture for writing too, so a read-only file "
                                    "fails in the intro as well"
                                  : "a file operation failed";
    return fail("the loader cannot read '" + in + "': " + why + " (" + message + ")");
  }
  image.pixels.assign(VideoMemory, VideoMemory + kVisibleBytes);
  error = tool::WritePng(out, image, tool::kPixelAspectX, tool::kPixelAspectY);
  if (!error.empty()) {
    unlink(out.c_str());
    return fail(error);
  }
  // What the intro would show differs from a clean decode: say so.
  if (const auto bytes = ReadAll(in, error)) {
    const tool::PictureInfo info = tool::AnalysePicture(*bytes);
    if (!tool::FillsScreenExactly(info)) {
      for (const auto& line : tool::DescribePicture(info)) {
        if (line.starts_with("decodes to") || line.starts_with("the file")) {
          std::fprintf(stderr, "intro-tool decode: note: %s\n", line.c_str());
        }
      }
    }
  }
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kDecode, "decode", "decode an RLE picture file with the intro's loader into a PNG", kUsage,
                   DecodeMain);
