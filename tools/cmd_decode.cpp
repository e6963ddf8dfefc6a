// intro-tool decode: an RLE picture file through the intro's own loader into an indexed PNG.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "gfx/picture.h"
#include "lib/command.h"
#include "lib/data/picture_info.h"
#include "lib/files/input_file.h"
#include "lib/files/output_file.h"
#include "lib/png/png_io.h"
#include "lib/screen/render.h"
#include "lib/text_format.h"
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
    "  --palette FILE  colour it with a palette file as the DAC shows it; by default the\n"
    "                  data.000 beside IN, if there is one; without any, index i is the\n"
    "                  grey level i. A note says which palette coloured it.\n";

// What the intro would show differs from a clean decode: the notes that say how.
void NoteWhatTheLoaderDoes(const std::string& path) {
  tool::InputFile file;
  std::string error;
  if (!file.Open(path, error)) return;
  const tool::PictureInfo info = tool::AnalysePicture(
      file.size(), [&](uint8_t* buffer, std::size_t count) { return file.Read(buffer, count, error); });
  if (info.readFailed || tool::FillsScreenExactly(info)) return;
  for (const auto& line : tool::DescribePicture(info)) {
    if (line.starts_with("decodes to") || line.starts_with("the file")) tool::Note("decode", line);
  }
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
  // Without --palette, the palette that goes with a picture: the data.000 in its folder.
  const bool chosen = !palettePath.empty();
  if (!chosen) {
    const std::filesystem::path beside = std::filesystem::path(in).parent_path() / "data.000";
    if (std::filesystem::path(in).filename() != "data.000" && std::filesystem::is_regular_file(beside)) {
      palettePath = beside.string();
    }
  }
  bool coloured = false;
  if (!palettePath.empty()) {
    // A palette is 768 bytes: the intro reads no more, and neither does this.
    tool::InputFile file;
    std::vector<uint8_t> palette;
    if (!file.Open(palettePath, error) || !file.ReadUpTo(vga::kDacBytes, palette, error)) return fail(error);
    if (palette.size() < vga::kDacBytes) {
      const std::string why = tool::Quoted(palettePath) + " holds " + std::to_string(palette.size()) +
                              " bytes; a palette file needs 768 (the intro stops with runtime error 100 on it)";
      if (chosen) return fail(why);
      tool::Note("decode", why + "; index i is the grey level i instead");
    } else {
      for (std::size_t i = 0; i < vga::kDacBytes; ++i) image.palette[i] = vga::LevelTo8Bit(palette[i]);
      coloured = true;
    }
  }
  if (!coloured) {
    for (std::size_t i = 0; i < vga::kDacBytes; ++i) image.palette[i] = static_cast<uint8_t>(i / 3);
  }
  // The loader refuses anything but a regular file with runtime error 5; said here in words.
  if (struct stat st{}; stat(in.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return fail(tool::Quoted(in) + " is " + tool::KindOfFile(st.st_mode) +
                ", not a regular file; the intro refuses it with runtime error 5");
  }
  // The output is taken before the run, so that one that cannot be written fails at once.
  tool::OutputFile output;
  if (!output.Open(out, error)) return fail(error);

  // The loader opens the file by name in the data directory, so the run gets the file's own.
  const std::filesystem::path path(in);
  const std::string dir = path.parent_path().empty() ? "." : path.parent_path().string();
  const std::string name = path.filename().string();
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return fail("cannot open directory " + tool::Quoted(dir) + ": " + std::strerror(errno));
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
    return fail("the loader cannot read " + tool::Quoted(in) + ": " + why + " (" + message + ")");
  }
  image.pixels.assign(VideoMemory, VideoMemory + kVisibleBytes);
  const auto png = tool::EncodePng(image, tool::kPixelAspectX, tool::kPixelAspectY, error);
  if (!png || !output.Write(*png, error) || !output.Commit(error)) return fail(error);
  if (!chosen) {
    tool::Note("decode", coloured ? "coloured with " + tool::Quoted(palettePath) +
                                        ", the palette beside it (--palette FILE for another)"
                                  : "no palette beside it: index i is the grey level i (--palette FILE colours it)");
  }
  NoteWhatTheLoaderDoes(in);
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kDecode, "decode", "decode an RLE picture file with the intro's loader into a PNG", kUsage,
                   DecodeMain);
