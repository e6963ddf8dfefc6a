// intro-tool verify: a capture's every frame held against the run it says it was made from.
#include <cstdio>
#include <string>

#include "lib/command.h"
#include "lib/files/data_dir.h"
#include "lib/files/standard_output.h"
#include "lib/video/verify.h"

namespace {

// Has the library hold the video against the replayed run, and turns its verdict into one line and
// an exit code. Two kinds of failure are kept apart until the end: a comparison that could not be
// carried out comes back as false with an error, and one that found something wrong comes back as
// true with a problem in the verdict. Both leave through the same failure path, so standard output
// gets a line only for a capture that passed.
constexpr const char* kUsage =
    "usage: intro-tool verify FILE [--data DIR]\n"
    "\n"
    "Decodes every frame of a video that capture made (.mkv, .mp4, .webm or .gif) and holds it\n"
    "against the run replayed at that frame's time, as the video's comment says it was made: the\n"
    "data set's SHA-256, the frames, the rate and the size. A lossless .mkv must be the replay\n"
    "exactly. A lossy frame is held against the picture its encoder was given: it must look\n"
    "like it, and no more like a frame beside it that is a moment of its own (a new picture, a\n"
    "cut; a fade's small steps an encoder may blend), so that a frame dropped, doubled or moved\n"
    "shows.\n"
    "\n"
    "Prints \"N frames, all exact\", or how many are exact and the worst PSNR of the others; or\n"
    "says which frame is the first that is wrong and what it shows instead, and exits 1.\n"
    "\n"
    "  --data DIR    the data set to replay (default: the current directory); it must be the one\n"
    "                the capture was made from\n";

int VerifyMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("verify", message); };
  std::string file;
  std::string dataDir;
  tool::CommandLine commandLine("verify", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("FILE", file);
  app.add_option("--data", dataDir, "a directory");
  if (const auto stop = commandLine.Parse(args)) return *stop;
  // Checked before the data directory is opened, so a command without arguments asks for the video
  // and does not complain of the current directory.
  if (file.empty()) return fail("missing the video to verify (see intro-tool verify --help)");
  std::string error;
  tool::DataDirectory data;
  if (!data.Open(dataDir, error)) return fail(error);
  tool::Verdict verdict;
  if (!tool::VerifyCapture(file, data.fd(), verdict, error)) return fail(error);
  // A true result from VerifyCapture means only that there is a verdict. This check must come
  // before the counts are printed, or a capture with a wrong frame would be summed up as a good
  // one.
  if (!verdict.problem.empty()) return fail(verdict.problem);
  std::string line = std::to_string(verdict.frames) + " frames";
  // The worst PSNR and its frame are mentioned only when at least one frame differs. With 300
  // frames and 300 exact the line ends at all exact; with 250 exact it goes on to name the worst
  // of the other 50.
  if (verdict.exact == verdict.frames) {
    line += ", all exact";
  } else {
    char psnr[32];
    // Two decimals are kept, so 41.237 prints as 41.24 dB. The size passed along bounds the text:
    // a longer one would be cut short, not run past the buffer.
    std::snprintf(psnr, sizeof psnr, "%.2f dB", verdict.worstPsnr);
    line += ", each closest to its own moment: " + std::to_string(verdict.exact) + " exact, the worst PSNR " + psnr +
            " (frame " + std::to_string(verdict.worstFrame) + ")";
  }
  tool::WriteOut(line + "\n");
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kVerify, "verify", "hold a captured video's every frame against the run it was made from", kUsage,
                   VerifyMain);
