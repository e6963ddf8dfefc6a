// intro-tool remix: up to three pictures of any kind made into a data set that the picture act plays right.
#include <string>

#include "lib/command.h"
#include "lib/data/data_set.h"
#include "lib/files/output_file.h"
#include "lib/files/standard_output.h"
#include "lib/remix/remix_files.h"
#include "lib/text_format.h"

namespace {

// Makes a data set out of the given pictures, with a summary and, if asked, a preview sheet. Every
// option arrives as text and is checked into remix::Options before a file is opened. The remix is
// then made in memory, the preview drawn from it and written, the data files put into DIR, and the
// preview committed last. Each step returns at its first error, so a picture that cannot be used
// or a preview that cannot be drawn stops the command before DIR is written to.
constexpr const char* kUsage =
    "usage: intro-tool remix PICTURE1 [PICTURE2 [PICTURE3]] --out DIR [--fit MODE]\n"
    "                        [--dither MODE] [--strength PERCENT] [--order ORDER]\n"
    "                        [--preview SHEET.png] [--force]\n"
    "\n"
    "Makes data.000 to data.003 in DIR (created if missing) from your own pictures, PNG, JPEG or\n"
    "WebP, turned as their EXIF orientation says, transparency over black, an animation's first\n"
    "frame. The default data set's pictures stand in for those not given. Writes a summary:\n"
    "each picture's colours or layers, its PSNR against the picture fitted to the screen, the\n"
    "steps L of picture 1's fades, and which parts of picture 3 turn red.\n"
    "\n"
    "  PICTURE1  fades in and out through its own 256 colours, in the DAC's 6-bit levels\n"
    "  PICTURE2  posterised into layers 0 (the background) and 1 to 15, lit one after another\n"
    "  PICTURE3  layers 1 to 13 rise out of the grey, 14 and 15 (its lightest parts) stand out\n"
    "            last, and layers 10, 12 and 13 turn red\n"
    "  A picture of at most 16 colours is its own layer map: its darkest colour is the\n"
    "  background, the others layers in the order chosen. A picture of exactly 320x200 is\n"
    "  taken as a screen already, pixel for pixel.\n"
    "\n"
    "  --out DIR           where the data set goes\n"
    "  --fit MODE          crop (the default: fill the 4:3 screen, centred), pad (all of the\n"
    "                      picture, black bars) or stretch\n"
    "  --dither MODE       picture 1: none, ordered or diffusion (the default)\n"
    "  --strength PERCENT  how much of each pixel's error diffusion passes on, 0 to 100\n"
    "                      (default 100)\n"
    "  --order ORDER       how pictures 2 and 3 reveal themselves: brightness (the default: dark\n"
    "                      to light), top-down (a sweep) or radial (from the centre out)\n"
    "  --preview SHEET.png also write a storyboard of the remix's picture act, a frame a second\n"
    "  --force             replace data files of DIR that differ from the remix's\n";

int RemixMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("remix", message); };
  std::vector<std::string> pictures;
  // An empty string stands for an option that was not given, and the checks below rely on that.
  std::string out, fit, dither, strength, order, preview;
  bool force = false;
  tool::CommandLine commandLine("remix", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("--out", out, "a directory");
  app.add_option("--fit", fit, "crop, pad or stretch");
  app.add_option("--dither", dither, "none, ordered or diffusion");
  app.add_option("--strength", strength, "a percentage");
  app.add_option("--order", order, "brightness, top-down or radial");
  app.add_option("--preview", preview, "a file name");
  app.add_flag("--force", force);
  commandLine.TakeArguments(pictures);
  if (const auto stop = commandLine.Parse(args)) return *stop;

  remix::Options options;
  // The word crop stores nothing: like a missing option, it leaves the value that remix::Options
  // starts with. Diffusion and brightness are treated the same way below, so a changed default in
  // that struct would also change what these three words do.
  if (fit == "pad") {
    options.fit = remix::Fit::kPad;
  } else if (fit == "stretch") {
    options.fit = remix::Fit::kStretch;
  } else if (!fit.empty() && fit != "crop") {
    return fail("--fit takes crop, pad or stretch, not " + tool::Quoted(fit));
  }
  if (dither == "none") {
    options.dither = remix::Dither::kNone;
  } else if (dither == "ordered") {
    options.dither = remix::Dither::kOrdered;
  } else if (!dither.empty() && dither != "diffusion") {
    return fail("--dither takes none, ordered or diffusion, not " + tool::Quoted(dither));
  }
  if (!strength.empty()) {
    int v = 0;
    // A character that is no digit, or a digit that follows a value already above 100, makes v
    // 1000, and from then on each further character keeps it there. So 85 goes 8, 85 and passes;
    // 12x goes 1, 12, 1000 and is refused; 1005 goes 1, 10, 100, 1005 and is refused. Since v
    // grows only from 100 or less, it never exceeds 1009 and cannot overflow, however long the
    // text.
    for (char c : strength) v = (c >= '0' && c <= '9' && v <= 100) ? v * 10 + (c - '0') : 1000;
    if (v > 100) return fail("--strength takes a percentage, 0 to 100, not " + tool::Quoted(strength));
    // This reads what the --dither block has stored, so it has to stay after it. The check is made
    // only when a strength was given; ordered or no dithering without one passes.
    if (options.dither != remix::Dither::kDiffusion) return fail("--strength is for --dither diffusion");
    options.strength = v;
  }
  if (order == "top-down") {
    options.order = remix::Order::kTopDown;
  } else if (order == "radial") {
    options.order = remix::Order::kRadial;
  } else if (!order.empty() && order != "brightness") {
    return fail("--order takes brightness, top-down or radial, not " + tool::Quoted(order));
  }
  if (pictures.empty()) return fail("give one to three pictures and --out DIR (see intro-tool remix --help)");
  // The message quotes pictures[3], the first one too many, which is sure to exist once there are
  // more than three.
  if (pictures.size() > 3) {
    return fail("takes at most three pictures, not also " + tool::Quoted(pictures[3]) +
                " (see intro-tool remix --help)");
  }
  if (out.empty()) return fail("give --out DIR, the folder for the data set (see intro-tool remix --help)");

  // The length is tested first because size() - 4 would wrap round on a shorter name and make
  // substr throw. The match is exact, so sheet.PNG is refused, and so is -, which shot and
  // storyboard take as standard output.
  if (!preview.empty() && (preview.size() < 4 || preview.substr(preview.size() - 4) != ".png")) {
    return fail("the preview is a PNG file: " + tool::Quoted(preview));
  }

  std::string error;
  // The preview is taken first, so that one that cannot be written fails before DIR changes.
  tool::OutputFile sheet;
  if (!preview.empty() && !sheet.Open(preview, error)) return fail(error);
  // The result holds both the files and the report. The preview and the data set are made from the
  // same result->files, so the sheet shows what DIR receives.
  const auto result = tool::RemixPictureFiles(pictures, options, error);
  if (!result) return fail(error);
  if (!preview.empty()) {
    const auto png = tool::PreviewPng(result->files, error);
    // Writing and closing are done here, while a failure still leaves DIR untouched. Commit waits
    // until the data files are written: if they are refused, for instance because DIR holds
    // differing ones and --force is missing, the command ends without committing the sheet.
    if (!png || !sheet.Write(*png, error) || !sheet.Close(error)) return fail(error);
  }
  // Here the error text is the return value, empty on success, and not an argument filled in by
  // the call as in the steps above.
  error = tool::WriteDataFiles(out, tool::NamedDataFiles(result->files), force, "the remix");
  if (!error.empty()) return fail(error);
  if (!preview.empty() && !sheet.Commit(error)) return fail(error);
  // Printed last, so a summary on standard output means that the data set and the preview have
  // gone through.
  tool::WriteOut(result->report.Summary());
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kRemix, "remix", "make a data set from your own pictures (PNG, JPEG, WebP)", kUsage, RemixMain);
