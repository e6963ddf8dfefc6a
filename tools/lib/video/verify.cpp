// verify: the capture's pictures decoded, the run replayed as its comment says, and each frame held against its moment.
#include "lib/video/verify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "lib/run/sampler.h"
#include "lib/screen/frame_renderer.h"
#include "lib/text_format.h"
#include "lib/video/capture_stamp.h"
#include "lib/video/libav_library.h"
#include "lib/video/video_reader.h"
#include "lib/video/yuv_picture.h"

namespace tool {
namespace {

using Picture = std::shared_ptr<const Image>;

constexpr double kExact = std::numeric_limits<double>::infinity();

// Over RGB, each byte one sample.
double Psnr(const Image& a, const Image& b) {
  const uint8_t* x = a.pixels.data();
  const uint8_t* y = b.pixels.data();
  const std::size_t n = a.pixels.size();
  // Blocks of a fixed length, which the compiler does many bytes at a time, in runs whose sums
  // of squares fit 32 bits.
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kRun = 1 << 16;
  uint64_t sum = 0;
  std::size_t i = 0;
  while (i + kBlock <= n) {
    uint32_t part = 0;
    for (const std::size_t end = std::min(n - n % kBlock, i + kRun); i < end; i += kBlock) {
      for (std::size_t j = 0; j < kBlock; ++j) {
        const int d = int{x[i + j]} - int{y[i + j]};
        part += static_cast<uint32_t>(d * d);
      }
    }
    sum += part;
  }
  for (; i < n; ++i) {
    const int d = int{x[i]} - int{y[i]};
    sum += static_cast<uint64_t>(d * d);
  }
  if (sum == 0) return kExact;
  const double mse = static_cast<double>(sum) / static_cast<double>(a.pixels.size());
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::string Decibels(double psnr) {
  if (psnr == kExact) return "exact";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", psnr);
  return text;
}

// Judges each frame of the capture against the replay's frame at its time and the two beside it.
class Judge {
 public:
  Judge(const CaptureStamp& stamp, bool lossless, Verdict& verdict)
      : stamp_(stamp), lossless_(lossless), verdict_(verdict) {}

  // The frame k of the capture (from 0), which shows shown; the replay's frames k - 1 (or
  // none), k and k + 1 (or none). False, with the verdict's problem, when it is not its moment.
  bool Frame(int64_t k, const Picture& shown, const Picture& before, const Picture& own, const Picture& after) {
    ++verdict_.frames;
    if (Same(shown, own)) {
      ++verdict_.exact;
      return true;
    }
    if (lossless_) {
      std::string instead;
      if (before && Same(shown, before)) {
        instead = "it shows the picture of " + Name(k - 1);
      } else if (after && Same(shown, after)) {
        instead = "it shows the picture of " + Name(k + 1);
      } else {
        int64_t differ = 0;
        for (std::size_t i = 0; i < shown->pixels.size(); i += 3) {
          differ += shown->pixels[i] != own->pixels[i] || shown->pixels[i + 1] != own->pixels[i + 1] ||
                    shown->pixels[i + 2] != own->pixels[i + 2];
        }
        instead = GroupDigits(differ) + " of its " + GroupDigits(static_cast<int64_t>(shown->pixels.size() / 3)) +
                  " pixels differ (PSNR " + Decibels(PsnrOf(shown, own)) + ")";
      }
      verdict_.problem = Name(k) + " is not the run's picture at its time: " + instead;
      return false;
    }
    const double mine = PsnrOf(shown, own);
    for (const auto& [neighbour, frame] : {std::pair{before, k - 1}, std::pair{after, k + 1}}) {
      if (!neighbour || Same(neighbour, own)) continue;
      const double theirs = PsnrOf(shown, neighbour);
      if (theirs <= mine) continue;
      // Nearer the frame beside it: where the two moments differ as little as a fade's step, an
      // encoder may leave the change for later (or take it early from a picture after), so
      // only a change it would never leave counts.
      const double apart = PsnrOf(own, neighbour);
      if (apart < kDistinctPsnr) {
        verdict_.problem = Name(k) + " shows the moment of " + Name(frame) + " rather than its own (PSNR " +
                           Decibels(theirs) + " against " + Decibels(mine) + ")";
        return false;
      }
    }
    if (mine < kLeastPsnr) {
      verdict_.problem = Name(k) + " does not look like the run at its time (PSNR " + Decibels(mine) + ")";
      return false;
    }
    if (verdict_.worstFrame < 0 || mine < verdict_.worstPsnr) {
      verdict_.worstPsnr = mine;
      verdict_.worstFrame = k;
    }
    return true;
  }

  // "frame 40 (0:01.585 in the run)"
  std::string Name(int64_t k) const {
    return "frame " + std::to_string(k) + " (" + FormatTime(FrameTicks(stamp_.firstFrame + k, stamp_.rate)) +
           " in the run)";
  }

 private:
  static bool Same(const Picture& a, const Picture& b) { return a == b || a->pixels == b->pixels; }

  // Held pictures repeat the same pair of objects: each pair is measured once. A pair is known
  // by its objects while they live (held weakly, so that a picture's memory goes with it).
  double PsnrOf(const Picture& a, const Picture& b) {
    for (const Measured& m : measured_) {
      if (m.a.lock() == a && m.b.lock() == b) return m.psnr;
    }
    const double psnr = a->pixels.size() == b->pixels.size() ? Psnr(*a, *b) : 0;
    measured_[next_] = Measured{a, b, psnr};
    next_ = (next_ + 1) % measured_.size();
    return psnr;
  }

  struct Measured {
    std::weak_ptr<const Image> a;
    std::weak_ptr<const Image> b;
    double psnr = 0;
  };

  const CaptureStamp& stamp_;
  bool lossless_;
  Verdict& verdict_;
  std::array<Measured, 4> measured_{};
  std::size_t next_ = 0;
};

}  // namespace

bool VerifyCapture(const std::string& path, int dataDir, Verdict& verdict, std::string& error) {
  if (!LoadLibav(error)) return false;
  Av().av_log_set_level(AV_LOG_QUIET);
  VideoReader reader;
  if (!reader.Open(path, error)) return false;
  const std::optional<CaptureStamp> stamp = ParseStamp(reader.comment());
  if (!stamp) {
    error = Quoted(path) + " does not say what made it: its comment is no capture's of intro-tool";
    return false;
  }
  std::string sha;
  if (!DataSetSha256(dataDir, sha, error)) return false;
  if (sha != stamp->dataSha256) {
    verdict.problem =
        "it was made from another data set: its data's SHA-256 is " + stamp->dataSha256 + ", this one's " + sha;
    return true;
  }
  if (reader.width() != stamp->width || reader.height() != stamp->height) {
    verdict.problem = "its pictures are " + std::to_string(reader.width()) + "x" + std::to_string(reader.height()) +
                      ", not the " + std::to_string(stamp->width) + "x" + std::to_string(stamp->height) +
                      " its comment says";
    return true;
  }
  const Rate rate = stamp->rate;
  const bool gif = reader.gif();
  Judge judge(*stamp, reader.lossless(), verdict);

  DecodedFrame next;
  bool more = reader.Next(rate, next, error);
  if (!error.empty()) return false;
  Picture shown;  // the file's picture at the frame the replay stands at
  int64_t shownFrame = -1;
  Picture before, own, ownShown;  // the replay's frames before and at the one to judge, which shows ownShown
  Picture lastReplay;
  FrameRenderer renderer(stamp->width, stamp->height, true, false, stamp->pad);
  // A YUV video is held against the pictures its encoder was given, so that only what the
  // encoding lost counts, not the conversion's own blur of colour at the edges.
  const bool yuv = reader.yuv();
  YuvPicture encoderPicture(stamp->width, stamp->height, stamp->pad);
  const int chromaWidth = stamp->width / 2;
  const int chromaHeight = stamp->height / 2;
  const std::size_t lumaBytes = static_cast<std::size_t>(stamp->width) * static_cast<std::size_t>(stamp->height);
  const std::size_t chromaBytes = static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
  const auto drawYuv = [&](const Image& screen, Image& planes) {
    planes.width = stamp->width;
    planes.height = stamp->height;
    // Black in limited range, as the bars are.
    planes.pixels.assign(lumaBytes + 2 * chromaBytes, 128);
    std::fill(planes.pixels.begin(), planes.pixels.begin() + static_cast<std::ptrdiff_t>(lumaBytes), 16);
    uint8_t* const out[3] = {planes.pixels.data(), planes.pixels.data() + lumaBytes,
                             planes.pixels.data() + lumaBytes + chromaBytes};
    const int strides[3] = {stamp->width, chromaWidth, chromaWidth};
    return encoderPicture.Draw(screen, out, strides);
  };
  SampleOptions options;
  options.dataDir = dataDir;
  options.rate = rate;
  options.firstFrame = stamp->firstFrame;
  options.endFrame = stamp->lastFrame + 1;
  int64_t replayed = 0;
  SampleRun(options, [&](const Sample& sample) {
    const int64_t m = sample.frame - stamp->firstFrame;
    bool same = false;
    const Image* frame = yuv ? renderer.RenderSource(sample, same, error) : renderer.Render(sample, same, error);
    if (!frame) return false;
    Picture replay = lastReplay;
    if (!same || !lastReplay) {
      if (yuv) {
        auto planes = std::make_shared<Image>();
        if (!drawYuv(*frame, *planes)) {
          error = "out of memory";
          return false;
        }
        replay = std::move(planes);
      } else {
        replay = std::make_shared<const Image>(*frame);
      }
    }
    lastReplay = replay;
    ++replayed;
    // The file's pictures up to this frame; a GIF's stays until the next one.
    while (more && next.frame <= m) {
      if (next.frame <= shownFrame) {
        verdict.problem = "it has two pictures at " + judge.Name(next.frame);
        return false;
      }
      shown = next.image;
      shownFrame = next.frame;
      more = reader.Next(rate, next, error);
      if (!error.empty()) return false;
    }
    if (shownFrame < 0 || (!gif && shownFrame != m)) {
      verdict.problem = judge.Name(m) + " is missing: " +
                        (shownFrame < 0 ? std::string("the file starts later")
                                        : "the file goes from frame " + std::to_string(shownFrame) + " to " +
                                              (more ? "frame " + std::to_string(next.frame) : "its end"));
      return false;
    }
    // The frame before can be judged now that the one after it is known.
    if (m > 0 && !judge.Frame(m - 1, ownShown, before, own, replay)) return false;
    before = own;
    own = replay;
    ownShown = shown;
    return true;
  });
  if (!error.empty()) return false;
  if (!verdict.problem.empty()) return true;
  const int64_t total = stamp->lastFrame - stamp->firstFrame + 1;
  if (replayed != total) {
    verdict.problem = "the run replayed here ends " + std::to_string(total - replayed) +
                      " frames before the capture's last: it is not the run the capture was made of";
    return true;
  }
  if (!judge.Frame(total - 1, ownShown, before, own, nullptr)) return true;
  if (more) {
    verdict.problem = "it has pictures past its last frame, from " + judge.Name(next.frame);
  }
  return true;
}

}  // namespace tool
