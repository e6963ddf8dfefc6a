// intro-tool capture: the run on the virtual clock as a video or a PNG sequence, frame by frame.
#include <optional>
#include <string>

#include "lib/capture.h"
#include "lib/command.h"
#include "lib/data_dir.h"
#include "lib/interrupt.h"
#include "lib/render.h"
#include "lib/text_format.h"

namespace {

constexpr const char* kUsage =
    "usage: intro-tool capture OUT [--data DIR] [--fps N] [--size WxH | --raw] [--from T] [--to T]\n"
    "\n"
    "Plays the intro on the virtual clock, as the window shows it (the melt one pass a refresh),\n"
    "and records frame k as the screen stands at k/fps seconds. After the program ends its last\n"
    "screen (the closing text, or the last picture after a runtime error) stays for 3 seconds.\n"
    "\n"
    "OUT decides the format:\n"
    "  NAME.mkv        FFV1, lossless RGB: every pixel exactly as the DAC shows it\n"
    "  NAME.mp4        H.264, yuv420p, plays in every browser and player\n"
    "  NAME.webm       VP9, yuv420p\n"
    "  NAME.gif        a palette for each frame; 50 frames a second unless --fps says otherwise\n"
    "  NAME%05d.png    a PNG sequence, frame k in the file numbered k (no ffmpeg needed)\n"
    "Videos are encoded by ffmpeg, which must be on PATH.\n"
    "\n"
    "  --data DIR    read data.000 to data.003 from DIR (default: the current directory)\n"
    "  --fps N       frames a second: a whole number, a fraction such as 60000/1001, or a decimal\n"
    "                (default: the VGA's own 125875/1796, 70.086)\n"
    "  --size WxH    frame size (default 1600x1200, an exact 5x6 scale of 320x200 at 4:3);\n"
    "                whole factors replicate pixels, other sizes are scaled sharply by area;\n"
    "                the pixel aspect is marked so that every size shows at 4:3\n"
    "  --raw         320x200 frames marked with the 5:6 pixel aspect\n"
    "  --from T      start at T; T is seconds (12.5) or minutes and seconds (1:02.250)\n"
    "  --to T        stop before T (default: 3 seconds after the program ends)\n";

int CaptureMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("capture", message); };
  std::string out;
  std::string dataDir;
  std::string fpsText, sizeText, fromText, toText;
  bool raw = false;
  tool::CommandLine commandLine("capture", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("OUT", out);
  app.add_option("--data", dataDir, "a directory");
  CLI::Option* fpsOption = app.add_option("--fps", fpsText, "a rate");
  CLI::Option* sizeOption = app.add_option("--size", sizeText, "WIDTHxHEIGHT");
  app.add_flag("--raw", raw);
  CLI::Option* fromOption = app.add_option("--from", fromText, "a time");
  CLI::Option* toOption = app.add_option("--to", toText, "a time");
  if (const auto stop = commandLine.Parse(args)) return *stop;

  std::optional<tool::Rate> rate;
  int width = tool::kDefaultWidth;
  int height = tool::kDefaultHeight;
  const bool sized = sizeOption->count() > 0;
  tool::Ticks from = 0;
  std::optional<tool::Ticks> to;
  if (*fpsOption) {
    rate = tool::ParseRate(fpsText);
    if (!rate) return fail("--fps takes a rate above 0 such as 30, 60000/1001 or 29.97, not " + tool::Quoted(fpsText));
  }
  if (sized && !tool::ParseSize(sizeText, width, height)) {
    return fail("--size takes WIDTHxHEIGHT, each 1 to 16384, such as 1280x960, not " + tool::Quoted(sizeText));
  }
  const auto timeProblem = [](const char* option, const std::string& text) {
    return std::string(option) + " takes seconds (12.5) or minutes and seconds (1:02.250), not " + tool::Quoted(text);
  };
  if (*fromOption) {
    const auto t = tool::ParseTime(fromText);
    if (!t) return fail(timeProblem("--from", fromText));
    from = *t;
  }
  if (*toOption) {
    to = tool::ParseTime(toText);
    if (!to) return fail(timeProblem("--to", toText));
  }
  if (out.empty()) return fail("missing the output name (see intro-tool capture --help)");
  if (raw && sized) return fail("--raw and --size cannot go together: --raw is 320x200");
  std::string error;
  const auto kind = tool::OutputKindOf(out, error);
  if (!kind) return fail(error);
  if (raw) {
    width = kScreenWidth;
    height = kScreenHeight;
  }
  if (!rate) rate = *kind == tool::OutputKind::kGif ? tool::Rate{50, 1} : tool::kVgaRate;
  if (*kind == tool::OutputKind::kGif && rate->num > 50 * rate->den) {
    // A GIF's frame delays are whole hundredths, and players show those under 2 as 10.
    return fail("a GIF plays at most 50 frames a second; give --fps 50 or less, or capture a video");
  }
  if ((*kind == tool::OutputKind::kMp4 || *kind == tool::OutputKind::kWebm) && (width % 2 || height % 2)) {
    return fail("yuv420p video needs an even width and height, not " + std::to_string(width) + "x" +
                std::to_string(height));
  }
  if (to && *to <= from) return fail("--to must come after --from");

  tool::DataDirectory data;
  if (!data.Open(dataDir, error)) return fail(error);

  tool::CaptureRequest request{tool::OutputSettings{*kind, out, width, height, *rate}, data.fd(), from, to};
  tool::CaptureReport report;
  if (!tool::Capture(request, report, error)) {
    fail(error);
    // Everything it made is gone and everything it started has stopped: the tool now ends as
    // the signal would have ended it.
    if (tool::Interrupted()) tool::EndByInterrupt();
    return 1;
  }
  if (report.exitCode != 0) {
    std::string message = report.output;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    tool::Note("capture", "the run ended with exit code " + std::to_string(report.exitCode) +
                              (message.empty() ? "" : ": " + message));
  }
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kCapture, "capture", "record the run as a video (mkv, mp4, webm, gif) or a PNG sequence", kUsage,
                   CaptureMain);
