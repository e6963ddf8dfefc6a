// Captures of a run on the virtual clock: sampling the screen at frame times, the frames, and the outputs.
#include "lib/capture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>

#include "intro/acts.h"
#include "lib/picture_info.h"
#include "platform/clock.h"
#include "platform/harness.h"

// Plays the intro under a harness and turns its screens into numbered frames for a video or a PNG
// sequence. Capture plays the run once without pictures to learn its length, turns the requested
// times into a half-open range of frames, then encodes in this process or forks workers that take
// parts of the range. On both paths SampleRun calls back at frame times, FrameRenderer makes the
// pixels and a FrameOutput stores them. An opened output has to end in Finish, which keeps the
// result, or Abandon, which discards it. Interrupt signals only set a flag, which the sampling
// callbacks poll.
extern char** environ;

namespace tool {
namespace {

// Products of a frame number, the ticks of a second and a rate are formed at this width before the
// division, since 64 bits could overflow.
__extension__ using Int128 = __int128;

constexpr Ticks kTicksPerSecond = platform::kTicksPerSecond;

// One component of a time, digits only, with an optional fraction; value in ticks.
std::optional<Int128> ParseSeconds(std::string_view text, bool allowFraction) {
  // An empty component, as in "1::5" or after a trailing colon, makes the whole time invalid.
  if (text.empty()) return std::nullopt;
  Int128 whole = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    whole = whole * 10 + (text[i] - '0');
    // Checked after each digit, so a long string of digits is refused before it can overflow.
    if (whole > 1'000'000'000) return std::nullopt;
  }
  // ".5" is refused for want of a digit before the point; "0.5" passes.
  if (i == 0) return std::nullopt;
  Int128 ticks = whole * kTicksPerSecond;
  if (i < text.size()) {
    if (!allowFraction || i + 1 == text.size()) return std::nullopt;
    Int128 numerator = 0;
    Int128 denominator = 1;
    for (std::size_t j = i + 1; j < text.size(); ++j) {
      if (text[j] < '0' || text[j] > '9') return std::nullopt;
      // Digits past the fifteenth are still checked but no longer counted, which keeps the
      // products below within 128 bits.
      if (denominator < 1'000'000'000'000'000) {
        numerator = numerator * 10 + (text[j] - '0');
        denominator *= 10;
      }
    }
    // Adding half the denominator rounds to the nearest tick. For the fraction "25" the term is
    // (50 * kTicksPerSecond + 100) / 200, a quarter of a second.
    ticks += (numerator * kTicksPerSecond * 2 + denominator) / (denominator * 2);
  }
  return ticks;
}

// Emits a sample for each frame time the run passes. next_ only moves forward, so no frame is
// emitted twice. The options and the callback are held by reference and must outlive the sink.
class SamplerSink final : public platform::Sink {
 public:
  SamplerSink(const SampleOptions& options, const std::function<bool(const Sample&)>& emit)
      : options_(options), emit_(emit), next_(options.firstFrame) {}

  void TimePassing(Ticks /*from*/, Ticks to) override {
    // The device holds over the whole span, so every frame time before `to` not yet sampled lies in it.
    if (!EmitBefore(to)) {
      // The exception ends the played program early. The flag is set first, so that SampleRun can
      // tell this from a program that ended by itself.
      stopped_ = true;
      throw platform::ProgramExit{0};
    }
  }

  void ActStarted(std::string_view name) override { act_ = name; }

  // Samples the frames before limit; false once the caller wants no more.
  bool EmitBefore(Ticks limit) {
    bool read = false;
    while (next_ < options_.endFrame) {
      const Ticks t = FrameTicks(next_, options_.rate);
      // The limit is exclusive: a frame due exactly then belongs to the next span, after the
      // program has had its chance to draw.
      if (t >= limit) return true;
      bool changed = false;
      if (!read) {
        // The snapshot has to be the left operand: the other way round, the short circuit would
        // skip reading the very first screen. first_ makes that first sample count as changed
        // whatever the comparison says.
        changed = vga::TakeSnapshot(screen_) || first_;
        first_ = false;
        read = true;
      }
      if (!emit_(Sample{next_, t, screen_, changed, act_})) return false;
      ++next_;
    }
    // A used-up range also gives false, so TimePassing stops the run once the last wanted frame is
    // out instead of playing on to the end.
    return false;
  }

  void SetAct(std::string name) { act_ = std::move(name); }
  bool stopped() const { return stopped_; }

 private:
  const SampleOptions& options_;
  const std::function<bool(const Sample&)>& emit_;
  int64_t next_;
  vga::Snapshot screen_;
  bool first_ = true;
  bool stopped_ = false;
  // The name given to frames sampled before the first act is reported.
  std::string act_ = "picture";
};

// Set by the handler that WatchInterrupt installs. After a fork each process has its own copy, so
// a signal raises it only in the process that receives it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The last lines ffmpeg wrote to its error stream, joined into one.
std::string TailOf(std::FILE* file) {
  std::fflush(file);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  // At most the last 4096 bytes are read, so the first line of the text may be cut.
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
  // Keeps the last two non-empty lines: of five, those at index 3 and 4, joined by "; ". With none
  // the result is empty.
  for (std::size_t i = lines.size() > 2 ? lines.size() - 2 : 0; i < lines.size(); ++i) {
    if (!out.empty()) out += "; ";
    out += lines[i];
  }
  return out;
}

constexpr const char* kNoFfmpeg =
    "ffmpeg is not installed (not found on PATH); videos are encoded by it, install the ffmpeg package, or write a "
    "PNG sequence (a name with %05d)";

// Starts ffmpeg with its standard input from inputFd (or /dev/null for -1) and its standard
// error into errors; the process id, or -1 and error.
pid_t SpawnFfmpeg(const std::vector<std::string>& args, int inputFd, std::FILE* errors, std::string& error) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inputFd >= 0) {
    // The duplicate does not inherit close-on-exec, so ffmpeg keeps its standard input while the
    // pipe's own descriptors close at the exec.
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(errors), 2);
  // Its own process group: a Ctrl-C reaches the tool, which stops ffmpeg and tidies up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself and does not report through errno.
  if (rc != 0) {
    error = rc == ENOENT ? kNoFfmpeg : std::string("cannot start ffmpeg: ") + std::strerror(rc);
    return -1;
  }
  return pid;
}

// Waits for ffmpeg to end: empty when it succeeded, otherwise its exit status and last words.
std::string WaitFfmpeg(pid_t pid, std::FILE* errors) {
  int status = 0;
  // A signal such as Ctrl-C can cut the wait short, in which case it starts again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string said = TailOf(errors);
  return "ffmpeg failed (" +
         (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : "killed by signal " + std::to_string(WTERMSIG(status))) +
         ")" + (said.empty() ? "" : ": " + said);
}

// Pipes raw RGB frames into one ffmpeg that writes to temp_. Open must succeed before Write or
// Finish is called. Once finished_ is set the process has been dealt with, Finish only repeats its
// stored result and the destructor does nothing.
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
    const std::filesystem::path target(settings.path);
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Lying in the target's own directory keeps the later rename on one file system, where it
    // replaces the target in one step. For "out/a.mkv" the template is "out/.a.mkv.XXXXXX".
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
      error = "cannot create '" + settings.path + "': " + std::strerror(errno);
      return false;
    }
    // The mask can only be read by setting it, so it is put straight back. mkstemp creates the
    // file as 0600; with a mask of 022 it becomes 0644, as an ordinary new file would be.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temp_ = temp;

    errors_ = std::tmpfile();
    int pipeFds[2];
    // Close-on-exec keeps the write end out of ffmpeg: if it held a copy, closing pipe_ would
    // never give it the end of its input.
    if (!errors_ || pipe2(pipeFds, O_CLOEXEC) != 0) {
      error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
      Cleanup();
      return false;
    }
    // A larger pipe lets ffmpeg take a whole frame at a time.
    fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20);
    pid_ = SpawnFfmpeg(FfmpegArguments(settings, temp_, threads_, part_), pipeFds[0], errors_, error);
    // While the tool still held the read end, a write after ffmpeg's death would block on a full
    // pipe instead of failing.
    close(pipeFds[0]);
    // Set before the check below, so after a failed start the destructor closes it through
    // Abandon.
    pipe_ = pipeFds[1];
    if (pid_ < 0) {
      Cleanup();
      return false;
    }
    return true;
  }

  // Blocks while the pipe is full, so ffmpeg sets the pace. The stream carries no frame numbers:
  // frames must come in order, and an unchanged one is sent again in full.
  bool Write(const Image& frame, int64_t /*number*/, bool /*same*/, std::string& error) override {
    const uint8_t* p = frame.pixels.data();
    std::size_t left = frame.pixels.size();
    while (left > 0) {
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

  // Closing the pipe tells ffmpeg that the video is complete, so it has to come before the wait,
  // or each side would wait for the other. The outcome is stored, so a second call does not wait
  // for a process already reaped.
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
    // A zero exit status is not enough: the file must exist and hold something before it may
    // replace the target.
    struct stat st {};
    if (!finishError_.empty()) {
      // ffmpeg said why.
    } else if (stat(temp_.c_str(), &st) != 0 || st.st_size == 0) {
      finishError_ = "ffmpeg wrote nothing";
    } else if (rename(temp_.c_str(), settings_.path.c_str()) != 0) {
      finishError_ = "cannot write '" + settings_.path + "': " + std::strerror(errno);
    } else {
      temp_.clear();
    }
    Cleanup();
    error = finishError_;
    return finishError_.empty();
  }

  // ffmpeg is waited for after the signal, so that no zombie stays and nothing is still writing
  // the file when Cleanup unlinks it. An error that Finish stored earlier is kept.
  void Abandon() override {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    finished_ = true;
    if (finishError_.empty()) finishError_ = "abandoned";
    Cleanup();
  }

  // FfmpegArguments declares the input as rgb24, so indexed pixels must not reach Write.
  bool rgbOnly() const override { return true; }

 private:
  // Each resource is reset as it is released, so a repeated call does nothing. Closing the tmpfile
  // stream also deletes that file.
  void Cleanup() {
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    if (errors_) std::fclose(errors_);
    errors_ = nullptr;
  }

  unsigned threads_;
  bool part_;
  OutputSettings settings_{};
  std::string temp_;
  std::FILE* errors_ = nullptr;
  int pipe_ = -1;
  pid_t pid_ = -1;
  bool finished_ = false;
  // Once finished_ is set, empty means success. Abandon puts a text here so that a later Finish
  // cannot report success.
  std::string finishError_;
};

// "f%05d.png" gives the prefix "f", width 5 and the suffix ".png".
struct Pattern {
  std::string prefix;
  int width = 0;  // zero-padded to this many digits
  std::string suffix;
};

// Splits "frames/f%05d.png" around its one number; "%%" is a plain percent sign.
std::optional<Pattern> ParsePattern(const std::string& path, std::string& error) {
  Pattern pattern;
  int directives = 0;
  std::string* part = &pattern.prefix;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      *part += path[i];
      continue;
    }
    if (i + 1 < path.size() && path[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int width = 0;
    // The zero is optional and changes nothing: "%5d" pads with zeros too, as SequenceName has no
    // other padding.
    if (j < path.size() && path[j] == '0') ++j;
    while (j < path.size() && path[j] >= '0' && path[j] <= '9' && width < 100) width = width * 10 + (path[j++] - '0');
    // The digit loop stops once width reaches 100, so a long number cannot overflow. Such a width,
    // like any above 18, is refused here.
    if (j >= path.size() || path[j] != 'd' || width > 18) {
      error = "'" + path + "': a PNG sequence takes one %d or %05d for the frame number, and %% for a percent sign";
      return std::nullopt;
    }
    ++directives;
    pattern.width = width;
    part = &pattern.suffix;
    i = j;
  }
  // Without a number all frames would overwrite the same file. A second one is merely counted in
  // the loop and refused here.
  if (directives != 1) {
    error = "'" + path + "': a PNG sequence takes exactly one %d or %05d for the frame number";
    return std::nullopt;
  }
  return pattern;
}

// The width is a minimum: at 5, frame 42 becomes 00042 and frame 123456 keeps all its digits.
std::string SequenceName(const Pattern& pattern, int64_t number) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < pattern.width) {
    digits.insert(0, static_cast<std::size_t>(pattern.width) - digits.size(), '0');
  }
  return pattern.prefix + digits + pattern.suffix;
}

// Writes each frame straight to its final name. written_ holds the names in order: Write copies
// from the previous one, and Abandon deletes them all. Dropping the object without Abandon leaves
// the files in place.
class PngSequenceOutput final : public FrameOutput {
 public:
  bool Open(const OutputSettings& settings, std::string& error) {
    auto pattern = ParsePattern(settings.path, error);
    if (!pattern) return false;
    pattern_ = *pattern;
    // The zero stands in for a frame number just to get a path whose directory can be taken. That
    // directory must already exist; nothing here creates it.
    std::filesystem::path dir = std::filesystem::path(pattern_.prefix + "0" + pattern_.suffix).parent_path();
    if (dir.empty()) dir = ".";
    if (access(dir.c_str(), W_OK) != 0) {
      error = "cannot write frames into '" + dir.string() + "': " + std::strerror(errno);
      return false;
    }
    PixelAspectFor(settings.width, settings.height, aspectX_, aspectY_);
    return true;
  }

  bool Write(const Image& frame, int64_t number, bool same, std::string& error) override {
    const std::string name = SequenceName(pattern_, number);
    // Recorded before the file is written, so that Abandon also removes one left half written.
    written_.push_back(name);
    // The last entry is already the new name, so the copy comes from the one before it. This
    // output's first frame has no such file and is compressed even when marked the same.
    if (same && written_.size() > 1) {
      // An unchanged screen is the same file: copying it is far quicker than compressing again.
      std::error_code ec;
      std::filesystem::copy_file(written_[written_.size() - 2], name, std::filesystem::copy_options::overwrite_existing,
                                 ec);
      if (!ec) return true;
      error = "cannot write '" + name + "': " + ec.message();
      return false;
    }
    error = WritePng(name, frame, aspectX_, aspectY_);
    return error.empty();
  }

  bool Finish(std::string& /*error*/) override { return true; }

  void Abandon() override {
    for (const auto& name : written_) unlink(name.c_str());
    written_.clear();
  }

  bool rgbOnly() const override { return false; }

 private:
  Pattern pattern_;
  int aspectX_ = 0;
  int aspectY_ = 0;
  std::vector<std::string> written_;
};

std::string Fraction(int64_t a, int64_t b) { return std::to_string(a) + "/" + std::to_string(b); }

}  // namespace

// Rounds down to a tick. Working from k each time, rather than adding up a frame length, keeps
// rounding errors from building up: at 30000/1001, frame 30000 falls exactly on second 1001.
// rate.num must not be zero.
Ticks FrameTicks(int64_t k, Rate rate) {
  return static_cast<Ticks>(static_cast<Int128>(k) * kTicksPerSecond * rate.den / rate.num);
}

// Rounds up to a whole frame: at 30/1, exactly one second gives frame 30 and one tick more gives
// 31. Capture uses it for both ends of its range, which makes the end exclusive.
int64_t FirstFrameAtOrAfter(Ticks t, Rate rate) {
  if (t <= 0) return 0;
  const Int128 numerator = static_cast<Int128>(t) * rate.num;
  const Int128 denominator = static_cast<Int128>(kTicksPerSecond) * rate.den;
  return static_cast<int64_t>((numerator + denominator - 1) / denominator);
}

// Folds the parts from left to right, times 60 at each step: "1:02:03.5" is (1 * 60 + 2) * 60 +
// 3.5 = 3723.5 seconds. Only the last part may have a fraction, and the first may exceed 59, so
// "90" is valid.
std::optional<Ticks> ParseTime(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 3) return std::nullopt;
  Int128 ticks = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    auto value = ParseSeconds(parts[i], last);
    if (!value) return std::nullopt;
    // Minutes and seconds after a colon stay below 60.
    if (i > 0 && *value >= 60 * static_cast<Int128>(kTicksPerSecond)) return std::nullopt;
    ticks = ticks * 60 + *value;
  }
  // The check must come before the cast, while the value is still 128 bits wide. A quarter of the
  // 64-bit range leaves room for sums with other times.
  if (ticks > std::numeric_limits<int64_t>::max() / 4) return std::nullopt;
  return static_cast<Ticks>(ticks);
}

// Cuts to whole milliseconds without rounding. Hours show only when there are any: 3'723'500 ms is
// "1:02:03.500" and 63'500 ms is "1:03.500".
std::string FormatTime(Ticks t) {
  const int64_t ms = t / platform::kTicksPerMs;
  const int64_t hours = ms / 3'600'000;
  const int64_t minutes = ms / 60'000 % 60;
  const int64_t seconds = ms / 1000 % 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds), static_cast<long long>(ms % 1000));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds), static_cast<long long>(ms % 1000));
  }
  return text;
}

// Accepts "30000/1001", "29.97" or "60" and returns a positive fraction in lowest terms. A decimal
// is taken literally: "29.97" is 2997/100, not 30000/1001.
std::optional<Rate> ParseRate(std::string_view text) {
  // from_chars stops at the first character it cannot use, so the end is compared to refuse
  // trailing text. It does read a minus sign, which the range check then refuses.
  const auto whole = [](std::string_view s) -> std::optional<int64_t> {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v <= 0 || v > 1'000'000'000) return std::nullopt;
    return v;
  };
  Rate rate;
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    auto num = whole(text.substr(0, slash));
    auto den = whole(text.substr(slash + 1));
    if (!num || !den) return std::nullopt;
    rate = Rate{*num, *den};
  } else if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    // Six digits at most keep scale within 1'000'000; with the integer part bounded as well, the
    // numerator stays far from overflow.
    if (fraction.empty() || fraction.size() > 6) return std::nullopt;
    auto intPart = dot == 0 ? std::optional<int64_t>(0) : std::nullopt;
    if (dot > 0) {
      int64_t v = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + dot, v);
      if (ec != std::errc() || end != text.data() + dot || v < 0 || v > 1'000'000) return std::nullopt;
      intPart = v;
    }
    int64_t f = 0;
    const auto [end, ec] = std::from_chars(fraction.data(), fraction.data() + fraction.size(), f);
    // from_chars would read "30.-5" as a fraction of -5, so a sign is refused by hand.
    if (ec != std::errc() || end != fraction.data() + fraction.size() || fraction[0] == '-' || fraction[0] == '+') {
      return std::nullopt;
    }
    int64_t scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    rate = Rate{*intPart * scale + f, scale};
    // "0.0" gets this far; FrameTicks would divide by its numerator.
    if (rate.num <= 0) return std::nullopt;
  } else {
    auto num = whole(text);
    if (!num) return std::nullopt;
    rate = Rate{*num, 1};
  }
  // "60.000000" arrives as 60'000'000/1'000'000 and leaves as 60/1. The numerator also serves as
  // the MP4 time scale, which is only set up to 1'000'000.
  const int64_t g = std::gcd(rate.num, rate.den);
  return Rate{rate.num / g, rate.den / g};
}

// Takes a form such as "640x480", each side from 1 to 16384. On false, width and height may
// already have been changed.
bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  const auto number = [](std::string_view s, int& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out >= 1 && out <= 16384;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

// An empty name opens nothing and gives the harness's constant for the current directory. A
// descriptor opened here is the caller's to close.
int OpenDataDirectory(const std::string& dir, std::string& error) {
  if (dir.empty()) return platform::kCurrentDirectory;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) error = "cannot open data directory '" + dir + "': " + std::strerror(errno);
  return fd;
}

void PixelAspectFor(int width, int height, int& aspectX, int& aspectY) {
  // Shown at 4:3, a pixel is (4 / width) wide and (3 / height) tall.
  const int64_t x = 4LL * height;
  const int64_t y = 3LL * width;
  // For 320x200, x is 800 and y is 960, the divisor is 160 and the pixel aspect 5:6. 640x480 gives
  // 1:1.
  const int64_t g = std::gcd(x, y);
  aspectX = static_cast<int>(x / g);
  aspectY = static_cast<int>(y / g);
}

// Calls emit from inside Play for frames before the program ends, and after it for those in the
// hold. Once the sink has stopped there is no hold: the range is used up or emit refused a frame.
SampleResult SampleRun(const SampleOptions& options, const std::function<bool(const Sample&)>& emit) {
  SampleResult result;
  SamplerSink sink(options, emit);
  platform::Harness run;
  run.ReadDataFrom(options.dataDir).Watch(sink).PaceMelt();
  result.exitCode = run.Play(&IntroMain);
  result.endTime = run.Now();
  result.output = run.output();
  if (sink.stopped()) {
    result.stopped = true;
    return result;
  }
  // The program has ended: its last screen stays up for the hold.
  sink.SetAct("end");
  sink.EmitBefore(result.endTime + options.hold);
  return result;
}

// Plays with the same data directory and pacing as SampleRun. The two must stay alike, or the
// length would not fit the frames sampled later. output may be null.
Ticks RunLength(int dataDir, int& exitCode, std::string* output) {
  platform::Harness run;
  run.ReadDataFrom(dataDir).PaceMelt();
  exitCode = run.Play(&IntroMain);
  if (output) *output = run.output();
  return run.Now();
}

FrameRenderer::FrameRenderer(int width, int height, bool rgbOnly, bool nativeText)
    : width_(width), height_(height), rgbOnly_(rgbOnly), nativeText_(nativeText) {}

// Returns null with error set when there is no font for the text screen. The result points to
// frame_, which the next call may overwrite, so it has to be used before then. same says that
// frame_ is unchanged since the last call.
const Image* FrameRenderer::Render(const Sample& sample, bool& same, std::string& error) {
  const bool graphics = sample.screen.graphics();
  // The text screen also changes with the blink of its cursor (8 refreshes) and characters (16).
  const int64_t phase = graphics ? -1 : VgaFrameAt(sample.time) / 8 % 4;
  // For text, phase runs from 0 to 3, one step for 8 refreshes: refresh 20 gives 20 / 8 % 4 = 2.
  // Graphics use -1, so blinking never forces them to be drawn again.
  if (valid_ && !sample.changed && graphics == lastGraphics_ && phase == lastPhase_) {
    same = true;
    return &frame_;
  }
  same = false;
  // Cleared until the new picture is complete, so that an early return does not leave the old
  // frame marked as reusable.
  valid_ = false;
  Image source;
  int sourceWidth = kScreenWidth;
  int sourceHeight = kScreenHeight;
  if (graphics) {
    source = RenderGraphics(sample.screen);
  } else {
    const ConsoleFont* font = TextScreenFont(error);
    if (!font) return nullptr;
    source = RenderText(sample.screen, *font, VgaFrameAt(sample.time));
    sourceWidth = kTextWidth;
    sourceHeight = kTextHeight;
  }
  // In this mode a text screen keeps its own size and ignores width_ and height_.
  if (!graphics && nativeText_) {
    frame_ = rgbOnly_ ? ToRgbImage(source) : std::move(source);
  } else if (!rgbOnly_ && width_ % sourceWidth == 0 && height_ % sourceHeight == 0) {
    // Both sides are whole multiples here, so the factors are exact: a target 1280 wide over a
    // source of 320 gives 4.
    frame_ = ScaleIndexed(source, width_ / sourceWidth, height_ / sourceHeight);
  } else {
    // Graphics and text may differ in source size, so each has its own scaler, made at first use
    // and kept for later frames.
    auto& scaler = graphics ? graphicsScaler_ : textScaler_;
    if (!scaler) scaler = std::make_unique<Scaler>(sourceWidth, sourceHeight, width_, height_);
    frame_.width = width_;
    frame_.height = height_;
    // frame_ may still carry the palette of an earlier indexed picture, which does not belong to
    // RGB pixels.
    frame_.palette.clear();
    frame_.pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3);
    scaler->ToRgb(source, frame_.pixels.data());
  }
  valid_ = true;
  lastGraphics_ = graphics;
  lastPhase_ = phase;
  return &frame_;
}

std::optional<OutputKind> OutputKindOf(const std::string& path, std::string& error) {
  std::string lower = std::filesystem::path(path).extension().string();
  // tolower needs a value in the range of unsigned char; a plain char can be negative for bytes
  // beyond ASCII.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  bool numbered = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      if (i + 1 < path.size() && path[i + 1] == '%') {
        ++i;
      } else {
        numbered = true;
      }
    }
  }
  if (numbered) {
    if (lower != ".png") {
      error = "'" + path + "': a numbered name makes a PNG sequence and must end in .png";
      return std::nullopt;
    }
    std::string patternError;
    if (!ParsePattern(path, patternError)) {
      error = patternError;
      return std::nullopt;
    }
    return OutputKind::kPngSequence;
  }
  if (lower == ".mkv") return OutputKind::kMkv;
  if (lower == ".mp4") return OutputKind::kMp4;
  if (lower == ".webm") return OutputKind::kWebm;
  if (lower == ".gif") return OutputKind::kGif;
  if (lower == ".png") {
    error = "'" + path + "' is one picture: a PNG sequence needs %05d in its name (one still is intro-tool shot)";
  } else {
    error = "'" + path +
            "': the name must end in .mkv (lossless), .mp4, .webm or .gif, or be a PNG sequence such as "
            "frames/%05d.png";
  }
  return std::nullopt;
}

// The options before -i describe the input, those after it the output. Raw video has no header, so
// each frame written must have exactly the size given here, or all that follow would be shifted.
std::vector<std::string> FfmpegArguments(const OutputSettings& settings, const std::string& target, unsigned threads,
                                         bool part) {
  int aspectX = 1;
  int aspectY = 1;
  PixelAspectFor(settings.width, settings.height, aspectX, aspectY);
  const std::string t = std::to_string(threads);
  const std::string setsar = "setsar=" + Fraction(aspectX, aspectY);
  // Browsers and players read the colours of RGB converted with the BT.709 matrix, and tagged so.
  const std::string toYuv = "scale=out_color_matrix=bt709:out_range=tv:threads=" + t + ",format=yuv420p," + setsar;
  // These only label the stream. The conversion is done by the filter in toYuv, and both must name
  // the same matrix and range.
  const std::vector<std::string> colourTags = {"-colorspace", "bt709", "-color_primaries", "bt709",
                                               "-color_trc",  "bt709", "-color_range",     "tv"};
  std::vector<std::string> a = {
      "ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
      std::to_string(settings.width) + "x" + std::to_string(settings.height), "-framerate",
      Fraction(settings.rate.num, settings.rate.den), "-i", "pipe:0",
      // Every frame in, every frame out, and nothing that varies from run to run.
      "-fps_mode", "passthrough", "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact"};
  const auto add = [&a](std::initializer_list<std::string> more) { a.insert(a.end(), more); };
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
           "-pix_fmt",  "bgr0",
           "-f",        "matroska"});
      break;
    case OutputKind::kMp4:
      // The lookahead gets a quarter of the threads, held between 1 and 8: 2 threads give 1, 16
      // give 4 and 64 give 8.
      add({"-vf", toYuv, "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-x264-params",
           "threads=" + t + ":lookahead-threads=" + std::to_string(std::clamp(threads / 4, 1u, 8u))});
      a.insert(a.end(), colourTags.begin(), colourTags.end());
      // The index goes first so a browser can play while loading; the join of parts puts it there.
      if (!part) add({"-movflags", "+faststart"});
      // A time scale of the rate's numerator gives every frame the same whole duration.
      if (settings.rate.num <= 1'000'000) add({"-video_track_timescale", std::to_string(settings.rate.num)});
      // The container is named outright, because the temporary file's random ending gives ffmpeg
      // no extension to tell it from.
      add({"-f", "mp4"});
      break;
    case OutputKind::kWebm:
      // With -b:v 0, -crf selects constant quality in libvpx-vp9 with no cap on the bit rate.
      add({"-vf", toYuv, "-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-deadline", "good", "-cpu-used", "5",
           "-row-mt", "1", "-tile-columns", "2", "-threads", t});
      a.insert(a.end(), colourTags.begin(), colourTags.end());
      add({"-f", "webm"});
      break;
    case OutputKind::kGif:
      // A palette for each frame: a frame of the intro never has more than 256 colours, so
      // none is lost, and no frame is held back waiting for a palette of the whole video.
      add({"-vf",
           setsar + ",split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];[b][p]paletteuse=new=1:"
                    "dither=none",
           "-f", "gif"});
      break;
    // This kind goes to PngSequenceOutput instead of ffmpeg; the case keeps the switch complete.
    case OutputKind::kPngSequence:
      break;
  }
  // mkstemp has already created the target, so ffmpeg must be told to overwrite it. The prefix
  // keeps a colon in the path from being read as a protocol.
  add({"-y", "file:" + target});
  return a;
}

// On failure returns null with error set; destroying the half-opened output removes its temporary
// file.
std::unique_ptr<FrameOutput> OpenOutput(const OutputSettings& settings, std::string& error) {
  if (settings.kind == OutputKind::kPngSequence) {
    auto out = std::make_unique<PngSequenceOutput>();
    if (!out->Open(settings, error)) return nullptr;
    return out;
  }
  // A dead ffmpeg is reported from its exit status, not by the signal of a broken pipe.
  signal(SIGPIPE, SIG_IGN);
  // A single encoder gets all the cores. hardware_concurrency may return 0 when it cannot tell,
  // hence the floor of 1.
  auto out = std::make_unique<FfmpegOutput>(std::max(1u, std::thread::hardware_concurrency()), false);
  if (!out->Open(settings, error)) return nullptr;
  return out;
}

namespace {

// What a worker of a capture in parts shares with the tool: its progress and how it ended.
struct WorkerSlot {
  // Counted up by the worker and summed by the parent for the progress. In the extra slot after
  // the last worker, this field is the number of the next part to hand out.
  std::atomic<int64_t> frames;
  std::atomic<int> state;  // 0 running, 1 done, 2 failed
  // An array, because the heap buffer of a std::string would be private to the worker. The worker
  // fills it before it sets state to 2.
  char error[1024];
};
// An atomic built on a hidden lock could keep that lock in each process's own memory, where it
// would not guard the shared value.
static_assert(std::atomic<int64_t>::is_always_lock_free, "shared between processes");

const char* ExtensionOf(OutputKind kind) {
  switch (kind) {
    case OutputKind::kMkv:
      return ".mkv";
    case OutputKind::kMp4:
      return ".mp4";
    case OutputKind::kWebm:
      return ".webm";
    default:
      return ".gif";
  }
}

const char* MuxerOf(OutputKind kind) {
  switch (kind) {
    case OutputKind::kMkv:
      return "matroska";
    case OutputKind::kMp4:
      return "mp4";
    case OutputKind::kWebm:
      return "webm";
    default:
      return "gif";
  }
}

// Has no directory, as the join list lies beside the parts and names them relative to itself.
// Letters, digits and a dot need no quoting there. Part 3 of an MP4 is "part00003.mp4".
std::string PartName(int64_t part, OutputKind kind) {
  char name[32];
  std::snprintf(name, sizeof name, "part%05lld%s", static_cast<long long>(part), ExtensionOf(kind));
  return name;
}

// In a forked worker: takes the next part to encode until none is left, and for each plays the
// run to the part's end and encodes its frames with an ffmpeg of its own. Returns the exit status.
int RunWorker(const OutputSettings& settings, const SampleOptions& whole, int64_t parts, std::atomic<int64_t>& nextPart,
              const std::string& dir, unsigned threads, WorkerSlot& slot) {
  std::string error;
  // fetch_add gives each part number to exactly one worker. Numbers at or beyond parts only end
  // the loop.
  for (int64_t part = nextPart.fetch_add(1); part < parts && error.empty(); part = nextPart.fetch_add(1)) {
    SampleOptions options = whole;
    // Part 2 of a capture starting at frame 100 begins at 100 + 2 * kPartFrames. The last part may
    // be shorter.
    options.firstFrame = whole.firstFrame + part * kPartFrames;
    options.endFrame = std::min(whole.endFrame, options.firstFrame + kPartFrames);
    OutputSettings partSettings = settings;
    partSettings.path = dir + "/" + PartName(part, settings.kind);
    std::unique_ptr<FrameOutput> out;
    if (settings.kind == OutputKind::kPngSequence) {
      // The frames of a sequence are files of their own: each part writes its frames' files.
      auto png = std::make_unique<PngSequenceOutput>();
      if (!png->Open(settings, error)) break;
      out = std::move(png);
    } else {
      auto video = std::make_unique<FfmpegOutput>(threads, true);
      if (!video->Open(partSettings, error)) break;
      out = std::move(video);
    }
    // A new renderer for each part, so that its first frame is never marked the same as one that
    // went to another output.
    FrameRenderer renderer(settings.width, settings.height, out->rgbOnly());
    // The run is replayed from its start each time. Frames before options.firstFrame are passed
    // over without a snapshot, and the run stops once the part's last frame is out.
    SampleRun(options, [&](const Sample& sample) {
      if (Interrupted()) {
        error = "interrupted";
        return false;
      }
      bool same = false;
      const Image* frame = renderer.Render(sample, same, error);
      if (!frame || !out->Write(*frame, sample.frame, same, error)) return false;
      // The count only feeds the progress line, so it needs no ordering with other memory.
      slot.frames.fetch_add(1, std::memory_order_relaxed);
      return true;
    });
    if (error.empty()) {
      out->Finish(error);
    } else {
      out->Abandon();
    }
  }
  if (!error.empty()) {
    // A message longer than the slot is cut and still ends in a zero byte.
    std::snprintf(slot.error, sizeof slot.error, "%s", error.c_str());
    slot.state.store(2);
    return 1;
  }
  slot.state.store(1);
  return 0;
}

// The capture in parts: workers (forked, each replaying the run on its own virtual clock) encode
// parts of kPartFrames frames side by side, then ffmpeg joins them without re-encoding. Every
// part starts on a key frame, so the join is seamless.
bool CaptureInParts(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                    std::string& error) {
  const OutputSettings& settings = request.output;
  const int64_t total = options.endFrame - options.firstFrame;
  const int64_t parts = (total + kPartFrames - 1) / kPartFrames;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int workers = static_cast<int>(std::min<int64_t>(parts, cores));
  // Cores left over go to the encoders: 3 parts on 8 cores make 3 workers with 2 threads each.
  const unsigned threads = std::max(1u, cores / static_cast<unsigned>(workers));

  const std::filesystem::path target(settings.path);
  std::filesystem::path targetDir = target.parent_path();
  if (targetDir.empty()) targetDir = ".";
  std::string dir = (targetDir / ("." + target.filename().string() + ".parts.XXXXXX")).string();
  if (!mkdtemp(dir.data())) {
    error = "cannot create '" + settings.path + "': " + std::strerror(errno);
    return false;
  }
  const auto removeDir = [&dir] {
    // The form with an error code does not throw, so tidying up cannot hide the error already
    // found.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  };
  // The queue of parts and one slot a worker, in memory the forked workers share.
  const std::size_t sharedBytes = sizeof(WorkerSlot) * (static_cast<std::size_t>(workers) + 1);
  void* shared = mmap(nullptr, sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    error = std::string("cannot share memory with the encoders: ") + std::strerror(errno);
    removeDir();
    return false;
  }
  auto* slots = static_cast<WorkerSlot*>(shared);
  // The mapping is raw memory, so the slots are constructed in place, before the forks. The loop
  // includes index workers, the extra slot that holds the queue.
  for (int w = 0; w <= workers; ++w) new (&slots[w]) WorkerSlot{};
  std::atomic<int64_t>& nextPart = slots[workers].frames;
  // Done before the forks, so that the workers inherit the handlers and the ignored SIGPIPE.
  WatchInterrupt();
  signal(SIGPIPE, SIG_IGN);
  // Otherwise each child would start with a copy of any output still in the buffers.
  std::fflush(nullptr);
  std::vector<pid_t> pids;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = fork();
    // _exit ends the child without running the exit handlers it inherited from the parent.
    if (pid == 0) _exit(RunWorker(settings, options, parts, nextPart, dir, threads, slots[w]));
    if (pid < 0) {
      error = std::string("cannot start an encoder: ") + std::strerror(errno);
      break;
    }
    pids.push_back(pid);
  }
  Progress progress(request.progress ? total : -1, settings.rate);
  std::vector<bool> running(pids.size(), true);
  std::size_t left = pids.size();
  bool stopping = !error.empty();
  while (left > 0) {
    int64_t done = 0;
    for (std::size_t w = 0; w < pids.size(); ++w) {
      // Added before the check for an ended worker, so that its frames stay in the total.
      done += slots[w].frames.load(std::memory_order_relaxed);
      if (!running[w]) continue;
      int status = 0;
      if (waitpid(pids[w], &status, WNOHANG) != pids[w]) continue;
      running[w] = false;
      --left;
      const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && slots[w].state.load() == 1;
      // Only the first failure is kept: the workers stopped because of it report "interrupted",
      // which would hide the cause.
      if (!ok && error.empty()) {
        error = slots[w].state.load() == 2 ? std::string(slots[w].error)
                : WIFSIGNALED(status)      ? "an encoder was killed by signal " + std::to_string(WTERMSIG(status))
                                           : "an encoder stopped without saying why";
      }
    }
    progress.Update(done);
    if ((!error.empty() || Interrupted()) && !stopping) {
      // One worker failed, or the user asked to stop: the others stop too.
      stopping = true;
      if (error.empty()) error = "interrupted";
      // SIGTERM only sets the flag in a worker, which then abandons its output at its next frame
      // and takes its ffmpeg down with it.
      for (std::size_t w = 0; w < pids.size(); ++w) {
        if (running[w]) kill(pids[w], SIGTERM);
      }
    }
    if (left > 0) usleep(20'000);
  }
  // Worker messages have been copied into error by now; slots and nextPart must not be used after
  // this.
  munmap(shared, sharedBytes);
  if (settings.kind == OutputKind::kPngSequence) {
    // The frames of a sequence went straight to their final names, so the directory is empty and
    // there is nothing to join.
    removeDir();
    if (!error.empty()) {
      // Parts that were complete leave their frames: a failed capture leaves none.
      std::string ignored;
      if (const auto pattern = ParsePattern(settings.path, ignored)) {
        // Runs over the whole range, since the parent does not know which frames were written;
        // unlink simply fails for a missing one.
        for (int64_t k = options.firstFrame; k < options.endFrame; ++k) unlink(SequenceName(*pattern, k).c_str());
      }
      return false;
    }
    report.frames = total;
    progress.Done();
    return true;
  }
  if (!error.empty()) {
    removeDir();
    return false;
  }

  // The join: each part's length is given, so the timestamps run on exactly across the joins.
  const std::string list = dir + "/parts.ffconcat";
  {
    std::FILE* f = std::fopen(list.c_str(), "w");
    if (!f) {
      error = "cannot write '" + list + "': " + std::strerror(errno);
      removeDir();
      return false;
    }
    std::fprintf(f, "ffconcat version 1.0\n");
    for (int64_t part = 0; part < parts; ++part) {
      const int64_t frames = std::min(kPartFrames, total - part * kPartFrames);
      // The part's length in microseconds, rounded to the nearest: 300 frames at 30000/1001 last
      // 10'010'000, printed as 10.010000.
      const int64_t us =
          static_cast<int64_t>((static_cast<Int128>(frames) * settings.rate.den * 1'000'000 * 2 + settings.rate.num) /
                               (2 * settings.rate.num));
      std::fprintf(f, "file %s\nduration %lld.%06lld\n", PartName(part, settings.kind).c_str(),
                   static_cast<long long>(us / 1'000'000), static_cast<long long>(us % 1'000'000));
    }
    std::fclose(f);
  }
  // The joined file cannot lie in dir, which is removed before the rename.
  std::string temp = (targetDir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create '" + settings.path + "': " + std::strerror(errno);
    removeDir();
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-f",   "concat",
                                   "-i",     "file:" + list, "-map",     "0:v",       "-c",    "copy", "-map_metadata",
                                   "-1",     "-fflags",      "+bitexact"};
  // These settings belong to the container and do not come across with the copied stream, so the
  // time scale is given again, and the index move that the parts left out happens here.
  if (settings.kind == OutputKind::kMp4) {
    args.insert(args.end(), {"-movflags", "+faststart"});
    if (settings.rate.num <= 1'000'000)
      args.insert(args.end(), {"-video_track_timescale", std::to_string(settings.rate.num)});
  }
  args.insert(args.end(), {"-f", MuxerOf(settings.kind), "-y", "file:" + temp});
  std::FILE* errors = std::tmpfile();
  const pid_t pid = errors ? SpawnFfmpeg(args, -1, errors, error) : -1;
  if (pid > 0) error = WaitFfmpeg(pid, errors);
  if (errors) std::fclose(errors);
  removeDir();
  if (error.empty() && rename(temp.c_str(), settings.path.c_str()) != 0) {
    error = "cannot write '" + settings.path + "': " + std::strerror(errno);
  }
  if (!error.empty()) {
    unlink(temp.c_str());
    return false;
  }
  report.frames = total;
  progress.Done();
  return true;
}

}  // namespace

// report.runEnd, exitCode and output are filled by the first run, even when the capture then
// fails.
bool Capture(const CaptureRequest& request, CaptureReport& report, std::string& error) {
  const OutputSettings& settings = request.output;
  // A first run without pictures tells how long the capture is, for the progress and for --from.
  SampleOptions options;
  options.dataDir = request.dataDir;
  options.rate = settings.rate;
  report.runEnd = RunLength(request.dataDir, report.exitCode, &report.output);
  const Ticks last = report.runEnd + options.hold;
  // A --to past the end of the hold is cut back to it.
  const Ticks stop = request.to ? std::min(*request.to, last) : last;
  options.firstFrame = FirstFrameAtOrAfter(request.from, settings.rate);
  options.endFrame = FirstFrameAtOrAfter(stop, settings.rate);
  // Also true when both times fall between two frames: at 30/1, from 0.01 s to 0.02 s both ends
  // round up to frame 1.
  if (options.endFrame <= options.firstFrame) {
    error = "no frame to capture: the run ends at " + FormatTime(report.runEnd) + " and its last screen stays until " +
            FormatTime(last) + ", --from is " + FormatTime(request.from);
    return false;
  }
  const int64_t total = options.endFrame - options.firstFrame;
  // A GIF's palettes run across frames, so it stays in one piece.
  const bool parts = settings.kind != OutputKind::kGif;
  // An unknown number of cores is reported as 0 and keeps the capture in one process.
  if (parts && total > kPartFrames && std::thread::hardware_concurrency() > 1) {
    return CaptureInParts(request, options, report, error);
  }
  auto output = OpenOutput(settings, error);
  if (!output) return false;
  FrameRenderer renderer(settings.width, settings.height, output->rgbOnly());
  Progress progress(request.progress ? options.endFrame - options.firstFrame : -1, settings.rate);
  WatchInterrupt();
  report.frames = 0;
  const SampleResult result = SampleRun(options, [&](const Sample& sample) {
    if (Interrupted()) {
      error = "interrupted";
      return false;
    }
    bool same = false;
    const Image* frame = renderer.Render(sample, same, error);
    if (!frame || !output->Write(*frame, sample.frame, same, error)) return false;
    progress.Update(++report.frames);
    return true;
  });
  report.exitCode = result.exitCode;
  report.output = result.output;
  // The count catches a second playing that ended earlier than the first one promised, where the
  // callback had nothing to report.
  if (!error.empty() || report.frames != options.endFrame - options.firstFrame) {
    output->Abandon();
    if (error.empty()) error = "the run gave fewer frames than it should";
    return false;
  }
  if (!output->Finish(error)) return false;
  progress.Done();
  return true;
}

// A negative total turns the display off, and so does a standard error that is not a terminal.
// total_ is at least 1 because Update divides by it.
Progress::Progress(int64_t total, Rate rate)
    : total_(std::max<int64_t>(total, 1)),
      rate_(rate),
      enabled_(total >= 0 && isatty(STDERR_FILENO) != 0),
      startNs_(platform::RealClock::MonotonicNs()) {}

void Progress::Update(int64_t done) {
  if (!enabled_) return;
  const int64_t now = platform::RealClock::MonotonicNs();
  // Redraws at most ten times a second; a lastNs_ of 0 lets a line through at once.
  if (lastNs_ != 0 && now - lastNs_ < 100'000'000) return;
  lastNs_ = now;
  const double elapsed = static_cast<double>(now - startNs_) / 1e9;
  const double videoSeconds =
      static_cast<double>(done) * static_cast<double>(rate_.den) / static_cast<double>(rate_.num);
  const double speed = elapsed > 0 ? videoSeconds / elapsed : 0;
  // Assumes that the remaining frames take as long as those done: 300 of 900 in 5 seconds leave 5
  // * 600 / 300 = 10.
  const double left = done > 0 ? elapsed * static_cast<double>(total_ - done) / static_cast<double>(done) : 0;
  constexpr int kBar = 30;
  // done must not exceed total_, or kBar - filled below would be negative and turn into a huge
  // length. 450 of 900 fills 15 places.
  const int filled = static_cast<int>(kBar * done / total_);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') + std::string(kBar - filled, '-');
  std::fprintf(stderr, "\r[%s] %s/%s frames %3d%%  %.1fx real time  %d:%02d left ", bar.c_str(),
               GroupDigits(done).c_str(), GroupDigits(total_).c_str(), static_cast<int>(100 * done / total_), speed,
               static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  std::fflush(stderr);
}

void Progress::Done() {
  if (!enabled_) return;
  lastNs_ = 0;  // the last line always shows
  Update(total_);
  std::fputc('\n', stderr);
}

// Clears an earlier interrupt, then makes Ctrl-C and SIGTERM set the flag instead of ending the
// process. From then on long work has to poll Interrupted, as the old handlers are not put back.
void WatchInterrupt() {
  interrupted.store(false);
  struct sigaction action {};
  // sa_flags stays zero, so blocked calls are not restarted but fail with EINTR, which the write
  // and waitpid loops handle.
  action.sa_handler = [](int) { interrupted.store(true); };
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return interrupted.load(); }

}  // namespace tool
