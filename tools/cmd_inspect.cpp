// intro-tool inspect: what the intro will make of picture and palette files, before it runs.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "lib/command.h"
#include "lib/data/picture_info.h"
#include "lib/files/input_file.h"
#include "lib/files/standard_output.h"
#include "lib/text_format.h"

namespace {

// Goes through the named files one by one, settles whether each is a palette or a picture, and
// prints what the library's analysis says of it. An option fixes the kind for the whole command
// line; without one it is guessed file by file, and the heading tells on what grounds. A file that
// cannot be opened or read is reported and passed over, so the others still get their reports,
// while the exit status keeps the failure.
constexpr const char* kUsage =
    "usage: intro-tool inspect [--palette | --picture] FILE...\n"
    "\n"
    "Tells, for each file, what the intro's loaders will do with it.\n"
    "  a picture (data.001 to data.003): its tokens and runs, the pixels it decodes to, the bytes\n"
    "    read past its end, whether it fills exactly the 64,000 pixels of the screen, and if not,\n"
    "    where the rest goes or what is left of the previous screen\n"
    "  a palette (data.000): its size, its largest byte L and so the length of each fade\n"
    "    (L steps of 30 ms), and any bytes above 63\n"
    "A file named data.000, or of exactly 768 bytes, is taken as a palette, anything else as a\n"
    "picture, unless an option says which:\n"
    "  --palette   every FILE is a palette file\n"
    "  --picture   every FILE is a picture file\n";

// kGuess is only a starting value: the loop replaces it with one of the other two before it reads
// any contents.
enum class Kind { kGuess, kPalette, kPicture };

int InspectMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("inspect", message); };
  std::vector<std::string> files;
  bool palettes = false;
  bool pictures = false;
  tool::CommandLine commandLine("inspect", kUsage);
  CLI::App& app = commandLine.app();
  commandLine.TakeArguments(files);
  app.add_flag("--palette", palettes);
  app.add_flag("--picture", pictures);
  if (const auto stop = commandLine.Parse(args)) return *stop;
  if (palettes && pictures) return fail("give --palette or --picture, not both");
  const Kind forced = palettes ? Kind::kPalette : pictures ? Kind::kPicture : Kind::kGuess;
  if (files.empty()) return fail("give one or more files (see intro-tool inspect --help)");
  // Successes leave this alone and a failure overwrites it, so one bad file among good ones still
  // decides the exit code.
  int status = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& path = files[f];
    // Read as the intro reads it: a regular file only, and no further than the loader goes.
    tool::InputFile file;
    std::string error;
    if (!file.Open(path, error)) {
      status = tool::Fail("inspect", error + (file.notRegular() ? "; the intro refuses it with runtime error 5" : ""));
      continue;
    }
    // Only the last part of the path counts for the guess: old/data.000 is judged as data.000.
    const std::string name = std::filesystem::path(path).filename().string();
    Kind kind = forced;
    std::string why;
    if (kind == Kind::kGuess) {
      // The exact name has to be tested first, since data.000 also starts with data.00 and would
      // otherwise pass for a picture. Names come before size: a data.002 of 768 bytes is still a
      // picture, and a data.000 of 5 bytes still a palette. For names that settle it there is no
      // hint about options in the heading, as there is for the other guesses.
      if (name == "data.000") {
        kind = Kind::kPalette;
        why = "by its name";
      } else if (name.starts_with("data.00")) {
        kind = Kind::kPicture;
        why = "by its name";
      } else if (file.size() == 768) {
        kind = Kind::kPalette;
        why = "by its size; --picture if it is not";
      } else {
        kind = Kind::kPicture;
        why = "--palette if it is not";
      }
    }
    std::vector<std::string> lines;
    std::string heading = tool::Printable(path);
    if (kind == Kind::kPalette) {
      std::vector<uint8_t> bytes;
      if (!file.ReadUpTo(768, bytes, error)) {
        status = tool::Fail("inspect", error);
        continue;
      }
      heading += ": palette";
      // The size handed on is never less than the bytes read: a file of 1,000 bytes gives 768
      // bytes to analyse and a size of 1,000, which lets the report tell of the excess.
      lines = tool::DescribePalette(
          tool::AnalysePalette(bytes, std::max<int64_t>(file.size(), static_cast<int64_t>(bytes.size()))));
    } else {
      // The analysis pulls the bytes through this callback. The callback has no message to return,
      // so Read leaves it in the captured error, and readFailed tells that it is there to be
      // reported.
      const tool::PictureInfo info = tool::AnalysePicture(
          file.size(), [&](uint8_t* buffer, std::size_t count) { return file.Read(buffer, count, error); });
      if (info.readFailed) {
        status = tool::Fail("inspect", error);
        continue;
      }
      heading += ": picture, " + tool::Plural(file.size(), "byte", "bytes");
      lines = tool::DescribePicture(info);
    }
    if (!why.empty()) heading += " (" + why + ")";
    // Both loaders open their file for writing too.
    if ((file.mode() & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      lines.push_back(
          "the file is read-only: the intro opens its data files for writing too, and stops with runtime "
          "error 5 on it");
    }
    std::string report = (f > 0 ? "\n" : "") + heading + "\n";
    for (const auto& line : lines) report += "  " + line + "\n";
    tool::WriteOut(report);
  }
  return status;
}

}  // namespace

INTRO_TOOL_COMMAND(kInspect, "inspect", "tell what the intro will make of picture and palette files", kUsage,
                   InspectMain);
