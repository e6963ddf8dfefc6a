// Captures of a run on the virtual clock: sampling the screen at frame times, the frames, and the outputs.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/png_io.h"
#include "lib/render.h"
#include "platform/host.h"

namespace tool {

using platform::Ticks;

// Frames a second as a fraction num / den.
struct Rate {
  int64_t num = 125875;
  int64_t den = 1796;
};
// The mode-13h refresh: 25.175 MHz / (800 x 449) = 125,875 / 1,796 = 70.086 Hz.
inline constexpr Rate kVgaRate{125875, 1796};

// The tick in which frame k's time, k * den / num seconds, falls. The screen is steady
// within a tick, so the frame shows the screen of that tick.
Ticks FrameTicks(int64_t k, Rate rate);
// The first frame whose time is at or after t.
int64_t FirstFrameAtOrAfter(Ticks t, Rate rate);

// "12", "12.5", "1:02.250" or "1:02:03.5": seconds, or minutes and seconds, or hours too;
// rounded to the nearest tick. Nothing for anything else.
std::optional<Ticks> ParseTime(std::string_view text);
// "1:02.250", or "1:02:03.500" past an hour.
std::string FormatTime(Ticks t);
// "30", "60000/1001" or "29.97"; nothing unless it is above 0.
std::optional<Rate> ParseRate(std::string_view text);
// "640x480"; nothing unless both are 1 to 16384.
bool ParseSize(std::string_view text, int& width, int& height);

// Opens DIR for RunConfig::dataDir (AT_FDCWD for an empty name); -1 and error if it cannot.
int OpenDataDirectory(const std::string& dir, std::string& error);

// The pixel shape that shows a width x height frame at 4:3, reduced (5:6 for 320x200).
void PixelAspectFor(int width, int height, int& aspectX, int& aspectY);

// One frame of a run as the samplers hand it over.
struct Sample {
  int64_t frame;  // shows the screen at FrameTicks(frame)
  Ticks time;
  const vga::Snapshot& screen;  // the device as it stands then
  bool changed;          // whether screen differs from the previous sample's
  std::string_view act;  // the act that was playing: "picture", "greetings", "finale", or "end"
};

struct SampleOptions {
  int dataDir = platform::kCurrentDirectory;
  Rate rate = kVgaRate;
  int64_t firstFrame = 0;
  int64_t endFrame = std::numeric_limits<int64_t>::max();  // exclusive
  // How long the screen stays on after the program ends, as it would on the monitor.
  Ticks hold = 3 * platform::kTicksPerSecond;
};

struct SampleResult {
  int exitCode = 0;
  bool stopped = false;  // emit asked to stop, so the run did not reach its end
  Ticks endTime = 0;     // when the program ended
  std::string output;    // what it wrote to standard output (its runtime error message)
};

// Runs the intro on the virtual clock with the melt paced one pass per refresh, as the window
// shows it, and calls emit with every frame from firstFrame up to endFrame or the end of the
// hold, whichever comes first. emit returns false to stop the run.
SampleResult SampleRun(const SampleOptions& options, const std::function<bool(const Sample&)>& emit);

// When the program ends, from a run with nothing sampled; also its exit code and standard output.
Ticks RunLength(int dataDir, int& exitCode, std::string* output = nullptr);

// Frames of an output size from samples. Exact replications of the screen stay indexed
// (graphics at whole factors, the text screen at whole factors of 640x400); other sizes
// and text are RGB. Also keeps the last frame, so a frame that did not change is not drawn again.
class FrameRenderer {
 public:
  // nativeText: the text screen at 640x400 whatever the size (for still pictures).
  FrameRenderer(int width, int height, bool rgbOnly, bool nativeText = false);
  // The frame for sample; same tells whether it equals the previous frame. Nothing (and
  // error) when the text screen is needed and there is no console font.
  const Image* Render(const Sample& sample, bool& same, std::string& error);

 private:
  int width_;
  int height_;
  bool rgbOnly_;
  bool nativeText_;
  Image frame_;
  bool valid_ = false;
  bool lastGraphics_ = false;
  int64_t lastPhase_ = -1;
  std::unique_ptr<Scaler> graphicsScaler_;
  std::unique_ptr<Scaler> textScaler_;
};

// Where frames go: a video through ffmpeg or a numbered PNG sequence.
enum class OutputKind { kMkv, kMp4, kWebm, kGif, kPngSequence };

// By the name: a PNG sequence has one %d or %0Nd in it, otherwise its extension decides.
std::optional<OutputKind> OutputKindOf(const std::string& path, std::string& error);

struct OutputSettings {
  OutputKind kind;
  std::string path;
  int width;
  int height;
  Rate rate;
};

class FrameOutput {
 public:
  virtual ~FrameOutput() = default;
  // frame is RGB (videos) or indexed or RGB (PNG); same: it equals the previous frame.
  virtual bool Write(const Image& frame, int64_t number, bool same, std::string& error) = 0;
  // Completes the output; on failure it has been removed.
  virtual bool Finish(std::string& error) = 0;
  // Removes what was written.
  virtual void Abandon() = 0;
  // Whether Write wants RGB frames only.
  virtual bool rgbOnly() const = 0;
};

// Starts ffmpeg (a video) or checks the pattern's directory (PNG). Nothing, and error, if that fails.
std::unique_ptr<FrameOutput> OpenOutput(const OutputSettings& settings, std::string& error);

// The ffmpeg command line for a video; argv[0] is "ffmpeg", target the file it writes. A part
// is a piece of the video that is joined to the others afterwards.
std::vector<std::string> FfmpegArguments(const OutputSettings& settings, const std::string& target, unsigned threads,
                                         bool part = false);

// Long videos are encoded in parts of this many frames, several at once, then joined without
// re-encoding. The parts do not depend on the machine, so neither does the file.
inline constexpr int64_t kPartFrames = 256;

// A whole capture: the run sampled at rate from `from` to `to` (default: the end of the hold).
struct CaptureRequest {
  OutputSettings output;
  int dataDir = platform::kCurrentDirectory;
  Ticks from = 0;
  std::optional<Ticks> to;
  bool progress = true;  // the progress line, when standard error is a terminal
};

struct CaptureReport {
  int64_t frames = 0;
  Ticks runEnd = 0;    // when the program ended
  int exitCode = 0;    // the run's own exit code
  std::string output;  // its standard output: the runtime error message, if any
};

// Runs the capture; false and error when it could not be made (nothing is left behind then).
bool Capture(const CaptureRequest& request, CaptureReport& report, std::string& error);

// Called by the capture before it starts: Ctrl-C or a termination request from then on is
// recorded rather than fatal, so the capture can stop ffmpeg and remove its partial output.
void WatchInterrupt();
bool Interrupted();

// A progress line on standard error, rewritten in place when that is a terminal.
class Progress {
 public:
  // A negative total: no progress line.
  Progress(int64_t total, Rate rate);
  void Update(int64_t done);
  void Done();

 private:
  int64_t total_;
  Rate rate_;
  bool enabled_;
  int64_t startNs_;
  int64_t lastNs_ = 0;
};

}  // namespace tool
