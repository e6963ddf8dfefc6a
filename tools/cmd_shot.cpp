// intro-tool shot: the screen at one moment of the run as a PNG.
#include <limits>
#include <string>

#include "lib/command.h"
#include "lib/files/data_dir.h"
#include "lib/files/output_file.h"
#include "lib/png/png_io.h"
#include "lib/run/sampler.h"
#include "lib/screen/frame_renderer.h"
#include "lib/text_format.h"

namespace {

// Has the sampler play the run for a single frame and writes that frame as a PNG. Arguments are
// checked first, then the data directory and the output are opened, and only then does the run
// start. The sampler hands the screen to a callback that renders, encodes and commits it; the
// callback leaves its outcome in error and taken, which the code after the run turns into the exit
// code.
constexpr const char* kUsage =
    "usage: intro-tool shot T OUT.png [--data DIR] [--raw]\n"
    "\n"
    "Plays the intro on the virtual clock as capture does and writes the screen as it stands at\n"
    "time T: seconds (12.5) or minutes and seconds (1:02.250). A time after the end shows the\n"
    "last screen: the closing text, or the last picture after a runtime error. OUT may be - for\n"
    "standard output.\n"
    "\n"
    "  --data DIR  read data.000 to data.003 from DIR (default: the current directory)\n"
    "  --raw       the picture at 320x200, indexed with the DAC's colours and marked with the\n"
    "              5:6 pixel aspect; the text screen at 640x400 with its 16 colours\n"
    "Without --raw: 1600x1200, the exact 5x6 scale of the picture (indexed), or the text\n"
    "screen scaled to the same size (RGB).\n";

int ShotMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("shot", message); };
  std::string timeText;
  std::string out;
  std::string dataDir;
  bool raw = false;
  tool::CommandLine commandLine("shot", kUsage);
  CLI::App& app = commandLine.app();
  CLI::Option* timeArgument = app.add_option("T", timeText);
  CLI::Option* outArgument = app.add_option("OUT", out);
  app.add_option("--data", dataDir, "a directory");
  app.add_flag("--raw", raw);
  if (const auto stop = commandLine.Parse(args)) return *stop;
  // An option object tells whether its argument was given at all. An OUT given as an empty string
  // passes here and is refused by the file name check below.
  if (!*timeArgument || !*outArgument) return fail("give a time and an output file (see intro-tool shot --help)");
  const auto time = tool::ParseTime(timeText);
  if (!time) return fail("the time is seconds (12.5) or minutes and seconds (1:02.250), not " + tool::Quoted(timeText));
  // The dash is let through before the ending is looked at, and the length is tested before
  // substr, which would throw on a name of fewer than four characters.
  if (out != "-" && (out.size() < 4 || out.substr(out.size() - 4) != ".png")) {
    return fail("the output is a PNG file: " + tool::Quoted(out));
  }

  std::string error;
  tool::DataDirectory data;
  if (!data.Open(dataDir, error)) return fail(error);
  // Taken before the run, so that an output that cannot be written fails at once.
  tool::OutputFile output;
  if (!output.Open(out, error)) return fail(error);

  // One frame a tick, and the one wanted is the tick of T; past the end the last screen holds.
  tool::SampleOptions options;
  options.dataDir = data.fd();
  // At this rate frame numbers and ticks are the same numbers, so the parsed time serves as a
  // frame number without conversion: 12.5 seconds is frame 12.5 * kTicksPerSecond.
  options.rate = tool::Rate{platform::kTicksPerSecond, 1};
  options.firstFrame = *time;
  // The end is exclusive, which makes the range exactly one frame long.
  options.endFrame = *time + 1;
  // A quarter of the range is longer than a run could need and leaves room for sums: adding
  // another time overflows only if that time is itself about three times as large.
  options.hold = std::numeric_limits<int64_t>::max() / 4;
  const int width = raw ? kScreenWidth : tool::kDefaultWidth;
  const int height = raw ? kScreenHeight : tool::kDefaultHeight;
  tool::FrameRenderer renderer(width, height, false, raw);
  bool taken = false;
  int aspectX = 1;
  int aspectY = 1;
  // The callback returns false on success and failure alike, because one sample is all that is
  // wanted. What happened is told by the captured variables.
  tool::SampleRun(options, [&](const tool::Sample& sample) {
    bool same = false;
    const tool::Image* image = renderer.Render(sample, same, error);
    if (!image) return false;
    // The aspect comes from the image and not from width and height above, since with --raw a text
    // screen comes out at 640x400 although 320x200 was asked for.
    tool::PixelAspectFor(image->width, image->height, aspectX, aspectY);
    const auto png = tool::EncodePng(*image, aspectX, aspectY, error);
    // Becomes true only when encoding, writing and committing have all succeeded; the chain stops
    // at the first that fails.
    taken = png && output.Write(*png, error) && output.Commit(error);
    return false;
  });
  // A failed step also leaves taken false, so error has to be looked at first. The message below
  // is then left for a run that ended with neither a picture nor an error.
  if (!error.empty()) return fail(error);
  if (!taken) return fail("the run gave no screen at " + tool::FormatTime(*time));
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kShot, "shot", "write the screen at one moment of the run as a PNG", kUsage, ShotMain);
