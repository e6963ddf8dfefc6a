// The plan of a video's encoders: their threads and groups, and how many fit in the memory a capture may take.
#include "lib/video/video_plan.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "lib/text_format.h"

namespace tool {
namespace {

int64_t Align(int64_t value, int64_t to) { return (value + to - 1) / to * to; }

// What an encoder takes, in bytes: fixed, and per unit of the padded area and of the frame.
struct Cost {
  int64_t fixed;
  int64_t perPadded;
  int64_t perPixel;
  int64_t perColumn = 0;  // per padded column: the rows of context a codec keeps across the frame
};

// As measured at 16x16 to 3840x2160 and on thin frames from 2x16384 to 16384x2, with a tenth or
// more to spare at each (bench/README.md has the figures).
Cost CostOf(OutputKind kind, int threads, bool large) {
  switch (kind) {
    case OutputKind::kMkv:
      // One thread: modes chosen by rate and distortion, which keeps half-pixel planes. Large
      // frames' lossless packets are megabytes each, which the groups that wait hold.
      return threads > 1 ? Cost{4 << 20, 35, 0} : Cost{2 << 20, 34, 40};
    case OutputKind::kMp4:
      // One thread: B-frames, which wait in the encoder.
      return large ? Cost{11 << 20, 19, 0} : threads > 1 ? Cost{11 << 20, 22, 0} : Cost{6 << 20, 57, 12};
    case OutputKind::kWebm:
      // libvpx's frames, its tokens for a whole frame and its rows of context.
      return Cost{18 << 20, 19, 64, 3072};
    default:
      // Most of the fixed part the palette's histogram.
      return Cost{52 << 20, 0, 52};
  }
}

}  // namespace

int64_t DefaultCaptureBytes(int64_t available) { return std::max(kCaptureBytes, available / 4); }

int64_t AvailableBytes() {
  // A line a figure, most in kB ("MemAvailable:   22581044 kB"), some without a unit.
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    constexpr std::string_view kName = "MemAvailable:";
    if (line.compare(0, kName.size(), kName) != 0) continue;
    const long long kb = std::strtoll(line.c_str() + kName.size(), nullptr, 10);
    return kb > 0 ? static_cast<int64_t>(kb) * 1024 : 0;
  }
  return 0;
}

bool LargeFrames(const OutputSettings& settings) { return int64_t{settings.width} * settings.height > 2'500'000; }

int64_t PaddedArea(OutputKind kind, int width, int height) {
  if (kind == OutputKind::kWebm) return Align(Align(width, 8) + 320, 32) * (Align(height, 8) + 320);
  if (kind == OutputKind::kMkv || kind == OutputKind::kMp4)
    return Align(Align(width, 16) + 64, 64) * (Align(height, 16) + 64);
  return int64_t{width} * height;
}

int64_t EncoderBytes(const OutputSettings& settings, int threads) {
  const Cost cost = CostOf(settings.kind, threads, LargeFrames(settings));
  const int64_t columns = settings.kind == OutputKind::kWebm ? Align(Align(settings.width, 8) + 320, 32) : 0;
  return cost.fixed + cost.perPadded * PaddedArea(settings.kind, settings.width, settings.height) +
         cost.perPixel * int64_t{settings.width} * settings.height + cost.perColumn * columns;
}

VideoPlan PlanVideo(const OutputSettings& settings, unsigned cores, int64_t captureBytes) {
  VideoPlan plan{};
  const int64_t pixels = int64_t{settings.width} * settings.height;
  // Small frames go fastest one encoder a core. Large ones on threads of the encoder's own,
  // each on a slice of the frame, which hold no frames of their own, so that memory allows more
  // cores; a span has few groups of large frames to share out, too. The threads shape the
  // stream, so they follow the frame size alone. Four slices keep fewer than two cores busy
  // (x264 does part of each frame alone), so the encoders may be more than the cores allow.
  // On two cores one encoder leaves a third of them idle: while its thread converts a frame
  // and does x264's part of it alone, its slices wait. A second one fills that time, and the
  // groups, so the stream, are the same whatever the count.
  plan.threads = settings.kind == OutputKind::kGif || pixels <= 400'000 ? 1 : 4;
  switch (settings.kind) {
    case OutputKind::kMkv:
    case OutputKind::kMp4:
      plan.codec = "x264";
      break;
    case OutputKind::kWebm:
      plan.codec = "libvpx-vp9";
      // libvpx's threads work on tiles and rows of one frame, which shapes nothing in the stream.
      plan.threads = 4;
      break;
    default:
      plan.codec = "gif";
      break;
  }
  plan.encoderBytes = EncoderBytes(settings, plan.threads);
  const int64_t machine = std::max(1u, cores);
  const int64_t usable = plan.threads > 1
                             ? std::max(std::min<int64_t>(machine, 2), (2 * machine + plan.threads - 1) / plan.threads)
                             : machine;
  plan.workers = static_cast<int>(std::clamp<int64_t>((captureBytes - kBesideEncoders) / plan.encoderBytes, 1, usable));
  // A held frame is a picture of skipped blocks written without x264, or where x264 takes it,
  // a fifth of a changed one's work or less; the groups, and so the streams and their PSNR,
  // were measured with this share. Each group starts an encoder, whose frames must be made
  // anew: large ones are worth longer groups.
  plan.heldCost = 200;
  plan.groupCost = pixels <= 400'000 ? 32'000 : 128'000;
  // Small frames have many encoders, each group's packets a few hundred kilobytes; large ones'
  // lossless static is megabytes a frame.
  plan.heldPacketBytes = pixels <= 400'000 ? 1 << 20 : 8 << 20;
  return plan;
}

std::string MemoryProblem(const OutputSettings& settings, int64_t captureBytes) {
  const VideoPlan plan = PlanVideo(settings, 1, captureBytes);
  if (plan.encoderBytes <= captureBytes - kBesideEncoders) return "";
  // The encoder, and the rest of the capture beside it.
  const int64_t needed = plan.encoderBytes + kBesideEncoders;
  return std::string(settings.kind == OutputKind::kWebm  ? "VP9"
                     : settings.kind == OutputKind::kGif ? "a GIF"
                                                         : "H.264") +
         " at " + std::to_string(settings.width) + "x" + std::to_string(settings.height) + " would need about " +
         GroupDigits((needed + 5'000'000) / 10'000'000 * 10) + " MB, and a capture may take at most " +
         GroupDigits(captureBytes >> 20) + " MB";
}

}  // namespace tool
