// ffmpeg: the command lines that encode and join, the process and its last words, and the pipe that feeds it.
#include "lib/ffmpeg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/interrupt.h"
#include "lib/output_file.h"
#include "lib/process.h"
#include "lib/render.h"

namespace tool {
namespace {

std::string Fraction(int64_t a, int64_t b) { return std::to_string(a) + "/" + std::to_string(b); }

// What every ffmpeg of ours starts with: only errors on its error stream, no progress.
std::vector<std::string> Quiet() { return {"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error"}; }

const char* MuxerOf(OutputKind kind) {
  switch (kind) {
    case OutputKind::kMkv:
      return "matroska";
    case OutputKind::kMp4:
      return "mp4";
    case OutputKind::kWebm:
      return "webm";
    case OutputKind::kGif:
      return "gif";
    case OutputKind::kPngSequence:
      break;
  }
  return "image2";
}

// The container's own options, its muxer and the file, which end every command line: the
// same for a video encoded whole, for its parts and for their join.
void AddContainer(std::vector<std::string>& a, const OutputSettings& settings, bool part, const std::string& target) {
  if (settings.kind == OutputKind::kMp4) {
    // The index goes first so a browser can play while loading; the join of parts puts it there.
    if (!part) a.insert(a.end(), {"-movflags", "+faststart"});
    // A time scale of the rate's numerator gives every frame the same whole duration.
    if (settings.rate.num <= 1'000'000)
      a.insert(a.end(), {"-video_track_timescale", std::to_string(settings.rate.num)});
  }
  a.insert(a.end(), {"-f", MuxerOf(settings.kind), "-y", target});
}

// The last lines ffmpeg wrote to its error stream, joined into one.
std::string TailOf(std::FILE* file) {
  std::fflush(file);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  const long from = std::max(0L, size - 4096);
  std::fseek(file, from, SEEK_SET);
  std::string text(static_cast<std::size_t>(size - from), '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = lines.size() > 2 ? lines.size() - 2 : 0; i < lines.size(); ++i) {
    if (!out.empty()) out += "; ";
    out += lines[i];
  }
  return out;
}

constexpr const char* kNoFfmpeg =
    "ffmpeg is not installed (not found on PATH); videos are encoded by it, install the ffmpeg package, or write a "
    "PNG sequence (a name with %05d)";

class FfmpegOutput final : public FrameOutput {
 public:
  // threads: for the encoder; part: a piece of a video that is joined to others afterwards.
  FfmpegOutput(unsigned threads, bool part) : threads_(threads), part_(part) {}
  ~FfmpegOutput() override {
    if (!finished_) Abandon();
  }

  bool Open(const OutputSettings& settings, std::string& error) {
    settings_ = settings;
    // ffmpeg writes a hidden file beside the target, which takes its name only once complete:
    // a failed or interrupted capture never leaves a truncated video, nor replaces a good one.
    if (!out_.Open(settings.path, error)) return false;
    errors_ = FfmpegErrors(error);
    int pipeFds[2];
    if (!errors_ || pipe2(pipeFds, O_CLOEXEC) != 0) {
      if (errors_) error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
      Cleanup();
      return false;
    }
    // A larger pipe lets ffmpeg take a whole frame at a time.
    fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20);
    pid_ =
        StartFfmpeg(FfmpegArguments(settings, FfmpegTarget(out_), threads_, part_), pipeFds[0], &out_, errors_, error);
    close(pipeFds[0]);
    pipe_ = pipeFds[1];
    if (pid_ < 0) {
      Cleanup();
      return false;
    }
    return true;
  }

  bool Write(const Image& frame, int64_t /*number*/, bool /*same*/, std::string& error) override {
    const uint8_t* p = frame.pixels.data();
    std::size_t left = frame.pixels.size();
    while (left > 0) {
      // A signal that comes once part of a frame is in the pipe cuts the write short rather than
      // failing it, so the interrupt is looked for before every write, not only on EINTR.
      if (Interrupted()) {
        error = "interrupted";
        return false;
      }
      const ssize_t n = write(pipe_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        // ffmpeg has gone: its exit status and last words say why.
        std::string why;
        Finish(why);
        error = why.empty() ? std::string("cannot feed ffmpeg: ") + std::strerror(errno) : why;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Finish(std::string& error) override {
    if (finished_) {
      error = finishError_;
      return finishError_.empty();
    }
    finished_ = true;
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    finishError_ = WaitFfmpeg(pid_, errors_);
    pid_ = -1;
    struct stat st {};
    if (!finishError_.empty()) {
      // ffmpeg said why, or the capture was interrupted.
    } else if (!out_.hiddenPath().empty() && (stat(out_.hiddenPath().c_str(), &st) != 0 || st.st_size == 0)) {
      finishError_ = "ffmpeg wrote nothing";
    } else {
      out_.Commit(finishError_);
    }
    Cleanup();
    error = finishError_;
    return finishError_.empty();
  }

  void Abandon() override {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    // Nothing it would still write is wanted.
    if (pid_ > 0) KillProgram(pid_);
    pid_ = -1;
    finished_ = true;
    if (finishError_.empty()) finishError_ = "abandoned";
    Cleanup();
  }

  bool rgbOnly() const override { return true; }

 private:
  void Cleanup() {
    out_.Abandon();
    if (errors_) std::fclose(errors_);
    errors_ = nullptr;
  }

  unsigned threads_;
  bool part_;
  OutputSettings settings_{};
  OutputFile out_;
  std::FILE* errors_ = nullptr;
  int pipe_ = -1;
  pid_t pid_ = -1;
  bool finished_ = false;
  std::string finishError_;
};

}  // namespace

std::string FfmpegTarget(const OutputFile& out) {
  return out.hiddenPath().empty() ? std::string("pipe:1") : "file:" + out.hiddenPath();
}

std::FILE* FfmpegErrors(std::string& error) {
  std::FILE* errors = std::tmpfile();
  if (!errors) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return nullptr;
  }
  fcntl(fileno(errors), F_SETFD, FD_CLOEXEC);
  return errors;
}

pid_t StartFfmpeg(const std::vector<std::string>& args, int inputFd, const OutputFile* out, std::FILE* errors,
                  std::string& error) {
  ChildStreams streams;
  streams.input = inputFd;
  streams.output = out && out->hiddenPath().empty() ? out->fd() : -1;
  streams.error = fileno(errors);
  bool notFound = false;
  const pid_t pid = StartProgram("ffmpeg", args, streams, error, notFound);
  if (pid < 0) error = notFound ? kNoFfmpeg : "cannot start ffmpeg: " + error;
  return pid;
}

std::string WaitFfmpeg(pid_t pid, std::FILE* errors) {
  int status = 0;
  if (!WaitProgram(pid, status)) return "interrupted";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string said = TailOf(errors);
  return "ffmpeg failed (" +
         (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : "killed by signal " + std::to_string(WTERMSIG(status))) +
         ")" + (said.empty() ? "" : ": " + said);
}

std::vector<std::string> FfmpegArguments(const OutputSettings& settings, const std::string& target, unsigned threads,
                                         bool part) {
  int aspectX = 1;
  int aspectY = 1;
  PixelAspectFor(settings.width, settings.height, aspectX, aspectY);
  const std::string t = std::to_string(threads);
  const std::string setsar = "setsar=" + Fraction(aspectX, aspectY);
  // Browsers and players read the colours of RGB converted with the BT.709 matrix, and tagged so.
  const std::string toYuv = "scale=out_color_matrix=bt709:out_range=tv:threads=" + t + ",format=yuv420p," + setsar;
  const std::vector<std::string> colourTags = {"-colorspace", "bt709", "-color_primaries", "bt709",
                                               "-color_trc",  "bt709", "-color_range",     "tv"};
  std::vector<std::string> a = Quiet();
  const auto add = [&a](std::initializer_list<std::string> more) { a.insert(a.end(), more); };
  add({"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
       std::to_string(settings.width) + "x" + std::to_string(settings.height), "-framerate",
       Fraction(settings.rate.num, settings.rate.den), "-i", "pipe:0",
       // Every frame in, every frame out, and nothing that varies from run to run.
       "-fps_mode", "passthrough", "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact"});
  switch (settings.kind) {
    case OutputKind::kMkv:
      // FFV1 in RGB keeps every pixel; slices let it use the cores.
      add({"-vf",       setsar,
           "-c:v",      "ffv1",
           "-level",    "3",
           "-coder",    "1",
           "-context",  "0",
           "-g",        "1",
           "-slices",   settings.width * settings.height >= 64000 ? "16" : "4",
           "-slicecrc", "1",
           "-threads",  t,
           "-pix_fmt",  "bgr0"});
      break;
    case OutputKind::kMp4:
      add({"-vf", toYuv, "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-x264-params",
           "threads=" + t + ":lookahead-threads=" + std::to_string(std::clamp(threads / 4, 1u, 8u))});
      a.insert(a.end(), colourTags.begin(), colourTags.end());
      break;
    case OutputKind::kWebm:
      add({"-vf", toYuv, "-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-deadline", "good", "-cpu-used", "5",
           "-row-mt", "1", "-tile-columns", "2", "-threads", t});
      a.insert(a.end(), colourTags.begin(), colourTags.end());
      break;
    case OutputKind::kGif:
      // A palette for each frame: a frame of the intro never has more than 256 colours, so
      // none is lost, and no frame is held back waiting for a palette of the whole video.
      add({"-vf", setsar +
                      ",split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];[b][p]paletteuse=new=1:"
                      "dither=none"});
      break;
    case OutputKind::kPngSequence:
      break;
  }
  AddContainer(a, settings, part, target);
  return a;
}

std::vector<std::string> FfmpegJoinArguments(const OutputSettings& settings, const std::string& list,
                                             const std::string& target) {
  std::vector<std::string> a = Quiet();
  a.insert(a.end(), {"-f", "concat", "-i", "file:" + list, "-map", "0:v", "-c", "copy", "-map_metadata", "-1",
                     "-fflags", "+bitexact"});
  AddContainer(a, settings, false, target);
  return a;
}

std::unique_ptr<FrameOutput> OpenFfmpegOutput(const OutputSettings& settings, unsigned threads, bool part,
                                              std::string& error) {
  auto out = std::make_unique<FfmpegOutput>(threads, part);
  if (!out->Open(settings, error)) return nullptr;
  return out;
}

}  // namespace tool
