// intro-tool capture: the run on the virtual clock as a video or a PNG sequence, frame by frame.
#include <cstdlib>
#include <optional>
#include <string>

#include "lib/capture/capture.h"
#include "lib/command.h"
#include "lib/files/data_dir.h"
#include "lib/files/interrupt.h"
#include "lib/screen/render.h"
#include "lib/text_format.h"
#include "lib/video/video_plan.h"

namespace {

// Turns the command line into one tool::CaptureRequest and hands it to tool::Capture, which does
// the recording. Options arrive as text, are parsed one by one, then checked against each other
// and against the kind of output the name asks for. Defaults for size and rate are filled in after
// that, because they depend on the kind and on --upload. The data directory is opened last, so a
// bad command line is refused before any data is touched.
constexpr const char* kUsage =
    "usage: intro-tool capture OUT [--data DIR] [--fps N] [--size WxH [--pad] | --raw | --upload] [--crf Q]\n"
    "                              [--from T] [--to T] [--memory MB]\n"
    "\n"
    "Plays the intro on the virtual clock, as the window shows it (the melt one pass a refresh),\n"
    "and records frame k as the screen stands at k/fps seconds. After the program ends its last\n"
    "screen (the closing text, or the last picture after a runtime error) stays for 3 seconds.\n"
    "\n"
    "OUT decides the format:\n"
    "  NAME.mkv        H.264 in RGB at quantizer 0, lossless: every pixel exactly as the DAC shows\n"
    "                  it; a held picture costs a few bytes a frame; constant frame rate\n"
    "  NAME.mp4        H.264, yuv420p, plays in every browser and player\n"
    "  NAME.webm       VP9, yuv420p\n"
    "  NAME.gif        640x480 at 25 frames a second unless --size or --fps say otherwise; a\n"
    "                  palette for each picture, a held picture one frame that stays\n"
    "  NAME%05d.png    a PNG sequence numbered from 0 at --from, folders made as needed; each\n"
    "                  file's text chunk has its time in the run (Time, seconds) and its Frame\n"
    "Videos are encoded in the tool itself (ffmpeg's libraries); no program is run.\n"
    "\n"
    "  --data DIR    read data.000 to data.003 from DIR (default: the current directory)\n"
    "  --fps N       frames a second: a whole number, a fraction such as 60000/1001, or a decimal\n"
    "                (default: the VGA's own 125875/1796, 70.086)\n"
    "  --size WxH    frame size (default 1600x1200, an exact 5x6 scale of 320x200 at 4:3);\n"
    "                whole factors replicate pixels, other sizes are scaled sharply by area;\n"
    "                the pixel aspect is marked so that every size shows at 4:3\n"
    "  --raw         320x200 frames marked with the 5:6 pixel aspect\n"
    "  --pad         the 4:3 picture in the middle of a frame of another shape, with black bars\n"
    "                (square pixels); --size 3840x2160 --pad is 2880x2160 between side bars\n"
    "  --upload      what video sites take best: --size 3840x2160 --pad --fps 60, an .mp4\n"
    "                in H.264's High profile (--fps and --crf may still be given)\n"
    "  --crf Q       the quality of .mp4 (0 to 51, default 16) and .webm (0 to 63, default 24):\n"
    "                lower is better and larger\n"
    "  --from T      start at T; T is seconds (12.5) or minutes and seconds (1:02.250)\n"
    "  --to T        stop before T (default: 3 seconds after the program ends)\n"
    "  --memory MB   what the capture may take in memory, in megabytes (default: 500, or a\n"
    "                quarter of the memory available when it starts, where that is more);\n"
    "                more lets more encoders work at once on a machine of many cores\n";

// Gives back the parser's code when parsing ends the command, fail's value for a refused option, 1
// when the capture fails, and 0 otherwise, even when the recorded program itself ended with an
// error.
int CaptureMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("capture", message); };
  std::string out;
  std::string dataDir;
  // Kept as typed, so that the tool's own parsers read them and the error messages can quote them.
  std::string fpsText, sizeText, fromText, toText;
  bool raw = false;
  bool pad = false;
  bool upload = false;
  std::string crfText;
  std::string memoryText;
  tool::CommandLine commandLine("capture", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("OUT", out);
  app.add_option("--data", dataDir, "a directory");
  CLI::Option* fpsOption = app.add_option("--fps", fpsText, "a rate");
  CLI::Option* sizeOption = app.add_option("--size", sizeText, "WIDTHxHEIGHT");
  app.add_flag("--raw", raw);
  app.add_flag("--pad", pad);
  app.add_flag("--upload", upload);
  CLI::Option* crfOption = app.add_option("--crf", crfText, "a quality");
  CLI::Option* fromOption = app.add_option("--from", fromText, "a time");
  CLI::Option* toOption = app.add_option("--to", toText, "a time");
  CLI::Option* memoryOption = app.add_option("--memory", memoryText, "megabytes");
  if (const auto stop = commandLine.Parse(args)) return *stop;

  // Empty means no rate was given. --upload may fill it with 60, then the GIF or VGA default fills
  // whatever is still empty.
  std::optional<tool::Rate> rate;
  int width = tool::kDefaultWidth;
  int height = tool::kDefaultHeight;
  // Remembered separately because width and height already hold defaults: 1600x1200 typed by hand
  // would otherwise look like no --size at all.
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
  int64_t memory = tool::DefaultCaptureBytes(tool::AvailableBytes());
  if (*memoryOption) {
    char* end = nullptr;
    const long long value = std::strtoll(memoryText.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so "500x" leaves end on the x and is
    // refused. Empty text would leave end on the terminator with value 0, hence its own test. The
    // range test also bounds the value before the shift below.
    if (memoryText.empty() || *end != '\0' || value < tool::kLeastMemoryMb || value > tool::kMostMemoryMb) {
      return fail("--memory takes megabytes, a whole number from " + tool::GroupDigits(tool::kLeastMemoryMb) + " to " +
                  tool::GroupDigits(tool::kMostMemoryMb) + ", not " + tool::Quoted(memoryText));
    }
    // Megabytes of 1,048,576 bytes: 500 becomes 524,288,000.
    memory = static_cast<int64_t>(value) << 20;
  }
  if (out.empty()) return fail("missing the output name (see intro-tool capture --help)");
  if (raw && sized) return fail("--raw and --size cannot go together: --raw is 320x200");
  // raw and sized together were refused just above, so exactly one of them holds here and the
  // message names the right option.
  if (upload && (raw || sized))
    return fail(std::string(raw ? "--raw" : "--size") + " and --upload cannot go together: --upload is 3840x2160");
  if (raw && pad) return fail("--raw and --pad cannot go together: --raw is the picture alone");
  std::string error;
  const auto name = tool::ParseOutputName(out, error);
  if (!name) return fail(error);
  const tool::OutputKind kind = name->kind;
  const bool lossy = kind == tool::OutputKind::kMp4 || kind == tool::OutputKind::kWebm;
  if (upload && !lossy) return fail("--upload makes an .mp4, not " + tool::Quoted(out));
  // A .webm is refused with --upload either way. The settings it would have needed are built just
  // to ask whether they fit in the memory allowed; if they do not, that becomes the reason given.
  if (upload && kind == tool::OutputKind::kWebm) {
    const tool::OutputSettings vp9{kind, out, 3840, 2160, tool::Rate{60, 1}, -1, true};
    const std::string problem = tool::MemoryProblem(vp9, memory);
    return fail(problem.empty() ? "--upload makes an .mp4, not " + tool::Quoted(out)
                                : "--upload makes an .mp4: " + problem);
  }
  // -1 lies outside both quality ranges and marks --crf as not given.
  int crf = -1;
  if (*crfOption) {
    // The limit follows the format: 60 passes for a .webm and is refused for an .mp4. For the
    // other kinds the 51 is never used, since the lossy test below returns first.
    const int most = kind == tool::OutputKind::kWebm ? 63 : 51;
    char* end = nullptr;
    const long value = std::strtol(crfText.c_str(), &end, 10);
    if (!lossy) return fail("--crf sets the quality of an .mp4 or a .webm; " + tool::Quoted(out) + " is not lossy");
    if (crfText.empty() || *end != '\0' || value < 0 || value > most) {
      return fail("--crf takes a whole number from 0 to " + std::to_string(most) + ", not " + tool::Quoted(crfText));
    }
    crf = static_cast<int>(value);
  }
  // --size and --raw are already ruled out, so this replaces nothing the user chose. A rate from
  // --fps is kept.
  if (upload) {
    width = 3840;
    height = 2160;
    pad = true;
    if (!rate) rate = tool::Rate{60, 1};
  }
  const bool gif = kind == tool::OutputKind::kGif;
  if (gif && !sized && !raw) {
    // A GIF to post: a few megabytes for ten seconds.
    width = 640;
    height = 480;
  }
  // Must come after the size defaults, which it overrides; --raw never meets a --size or --upload
  // here.
  if (raw) {
    width = kScreenWidth;
    height = kScreenHeight;
  }
  // The last place a rate can come from. The lines below read through rate without testing it, so
  // this has to stay ahead of them.
  if (!rate) rate = gif ? tool::Rate{25, 1} : tool::kVgaRate;
  // Multiplying by den compares the fraction with 50 without dividing: 60000/1001 gives 60000 >
  // 50050 and is refused, while 50/1 gives 50 > 50 and passes.
  if (kind == tool::OutputKind::kGif && rate->num > 50 * rate->den) {
    // A GIF's frame delays are whole hundredths, and players show those under 2 as 10.
    return fail("a GIF plays at most 50 frames a second; give --fps 50 or less, or capture a video");
  }
  // yuv420p keeps one colour sample for a block of 2x2 pixels, so 1601x1200 is refused. Tested
  // after all size defaults are settled, so it sees the final frame size.
  if ((kind == tool::OutputKind::kMp4 || kind == tool::OutputKind::kWebm) && (width % 2 || height % 2)) {
    return fail("yuv420p video needs an even width and height, not " + std::to_string(width) + "x" +
                std::to_string(height));
  }
  // Equal times are refused too, as the range would hold no frame. from is 0 unless given, so --to
  // 0 fails here as well.
  if (to && *to <= from) return fail("--to must come after --from");

  // Declared in this scope so that it outlives the Capture call, which gets just its descriptor.
  tool::DataDirectory data;
  if (!data.Open(dataDir, error)) return fail(error);

  // An empty to is passed on as it is: the end is not known until the program has run.
  tool::CaptureRequest request{tool::OutputSettings{kind, out, width, height, *rate, crf, pad, name->pattern},
                               data.fd(), from, to};
  request.memory = memory;
  tool::CaptureReport report;
  if (!tool::Capture(request, report, error)) {
    // The message goes out before the interrupt is looked at, because EndByInterrupt ends the
    // tool. fail's value is dropped; without an interrupt the return below gives 1.
    fail(error);
    // Everything it made is gone and everything it started has stopped: the tool now ends as
    // the signal would have ended it.
    if (tool::Interrupted()) tool::EndByInterrupt();
    return 1;
  }
  // The recorded program stopping with an error is part of what was recorded, not a failed
  // capture, so it gets a note and the command still returns 0.
  if (report.exitCode != 0) {
    // Trailing line ends are cut so the note stays on one line. Output made up of nothing else
    // becomes empty, and the colon is then left out.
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
