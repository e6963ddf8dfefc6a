// The web page's side of the run: plays, stills, the transport, the break key, and the picture drawn for the canvas.
#include "platform/web/web_page.h"

#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/screen_picture.h"
#include "platform/sharp_scaler.h"
#include "platform/text_screen.h"
#include "platform/transport.h"
#include "platform/vga.h"
#include "platform/web/browser_clock.h"

// The page's own functions (page/page.js), called from the run.
// clang-format off
EM_JS(void, page_frame_ready, (), { Module.pageFrameReady(); });
EM_JS(void, page_stdout, (const char* text, int length), { Module.pageStdout(UTF8ToString(text, length)); });
// clang-format on

// page_files.js: the user's own files, read a slice at a time, for the page to mount.
extern "C" void page_files_install();

namespace platform {
namespace {

void (*programEntry)() = nullptr;

// Before every wait the device holds what the screen shows for the whole span: the page is
// asked for a frame then, and draws it at its next display frame.
class FrameRequest final : public Sink {
 public:
  void TimePassing(Ticks, Ticks) override { page_frame_ready(); }
};

// A still: the run stops at the first span that passes `at`, so the device holds the screen of
// that moment, as intro-tool shot takes it. A run that ends sooner leaves its last screen.
class StopAt final : public Sink {
 public:
  explicit StopAt(Ticks at) : at_(at) {}
  void TimePassing(Ticks, Ticks to) override {
    if (to > at_) throw ProgramExit{0};
  }

 private:
  Ticks at_;
};

// The end of a run the viewer studied has no span to say so: the page draws it all the same.
class EndShown final : public TransportListener {
 public:
  void Shown() override { page_frame_ready(); }
};

// For the page's tests (the test hooks): the waits of the run as it is played, in the trace's own
// words ("delay N TOTAL MS MEMORY DAC"), so that a run the viewer paused and resumed can be held
// against intro-tool's trace of one nobody touched.
class WaitRecord final : public Sink {
 public:
  void DelayCalled(uint16_t ms) override {
    char line[80];
    std::snprintf(line, sizeof line, "delay %d %lld %u %08x %08x\n", ++count_, static_cast<long long>(total_), ms,
                  Crc32(VideoMemory, kVideoMemorySize), Crc32(vga::DacLevels(), vga::kDacBytes));
    total_ += ms;
    text_ += line;
  }
  void Clear() {
    count_ = 0;
    total_ = 0;
    text_.clear();
  }
  const std::string& text() const { return text_; }

 private:
  int count_ = 0;
  int64_t total_ = 0;
  std::string text_;
};

// The page's one back end, for every play: the real-time runs through the transport, the others
// straight on the virtual clock.
class WebPage final : public Backend {
 public:
  int Play(const std::function<void()>& entry, const RunConfig& config) override {
    if (const std::optional<int> first = stop_.Begin(transport_ ? transport_ : config.clock)) return *first;
    FrameRequest request;
    std::vector<Sink*> sinks(config.sinks.begin(), config.sinks.end());
    sinks.push_back(&request);
    RunConfig run = config;
    run.sinks = sinks;
    const int code = transport_ ? transport_->Play(entry, run) : RunProgram(entry, run);
    stop_.End();
    return code;
  }

  void Stop(int code) override { stop_.Stop(code); }

  // The transport the next play goes through, or nullptr for a run on its config's clock.
  void Through(Transport* transport) { transport_ = transport; }

 private:
  PlayStop stop_;
  Transport* transport_ = nullptr;
};

// The page's one back end, for every play; web_stop reaches the play in progress through it.
WebPage page;

// The page's picture: the last snapshot of the device, scaled for the canvas.
struct Picture {
  vga::Snapshot screen;
  bool valid = false;
  int width = 0;
  int height = 0;
  int64_t textPhase = -1;
  std::vector<uint8_t> rgba;
  ScreenPicture shown;  // what the canvas shows, before scaling
  SharpScaler graphicsScaler{kScreenWidth, kScreenHeight};
  SharpScaler textScaler{kTextWidth, kTextHeight};
  ConsoleGlyphs glyphs{};
};

Picture picture;
Transport* playing = nullptr;  // the transport of the real-time run in progress
BrowserTime lastPlay;          // the time of the last real-time run, for the benchmark
int64_t stillVgaFrame = -1;    // the refresh a still shows, for the text screen's blink
WaitRecord waitRecord;
bool recordWaits = false;

// What the page reads of the transport (web_facts), in this order.
double factValues[12];
std::string factsText;
std::string factsAct;
std::string mapJson;
Ticks playingEnd = 0;  // the end of the run in progress, once its transport has mapped it

// Host colours as ImageData holds them: red, green, blue and alpha bytes in memory order.
uint32_t Rgba(Rgb c) { return 0xFF000000u | static_cast<uint32_t>(c.b) << 16 | static_cast<uint32_t>(c.g) << 8 | c.r; }

}  // namespace

void ServeWebPage(void (*entry)()) {
  programEntry = entry;
  page_files_install();
}

}  // namespace platform

using platform::picture;

extern "C" {

// Plays the program from power-on and returns its exit code, or kStoppedByPage when the page
// stopped it to play again. timing: 0 the browser's clock (speed times faster), through the
// transport, which the web_ functions below drive while it plays; 1 the virtual clock, 2 the
// virtual clock up to a still at stillMs. dataDir: where data.000 to data.003 are.
EMSCRIPTEN_KEEPALIVE int web_play(int timing, int speed, double stillMs, const char* dataDir) {
  using namespace platform;
  const int dirFd = open(dataDir, O_RDONLY | O_DIRECTORY);
  const auto stillAt = static_cast<Ticks>(stillMs * kTicksPerMs);
  VirtualClock virtualClock;
  BrowserTime browserTime(speed);
  Transport transport(browserTime);
  EndShown endShown;
  transport.Listen(&endShown);
  StopAt stop(stillAt);
  waitRecord.Clear();
  Sink* sinks[] = {timing == 2 ? static_cast<Sink*>(&stop) : &waitRecord};
  RunConfig config;
  config.clock = timing == 0 ? static_cast<Clock*>(&transport) : &virtualClock;
  config.sinks = std::span<Sink* const>(sinks, timing == 2 || (timing == 0 && recordWaits) ? 1 : 0);
  config.dataDir = dirFd < 0 ? kCurrentDirectory : dirFd;
  // The melt takes one display frame a pass, as the window shows it and the captures take it.
  config.paceMelt = true;
  config.writeStdout = [](std::string_view text) { page_stdout(text.data(), static_cast<int>(text.size())); };
  playing = timing == 0 ? &transport : nullptr;
  playingEnd = 0;
  page.Through(playing);
  const int code = page.Play(programEntry, config);
  page.Through(nullptr);
  playing = nullptr;
  lastPlay = timing == 0 ? browserTime : BrowserTime();
  stillVgaFrame = timing == 2 ? VgaFrameAt(stillAt) : -1;
  if (dirFd >= 0) close(dirFd);
  page_frame_ready();
  return code;
}

// The break key: Ctrl+C or Ctrl+Break on the page.
EMSCRIPTEN_KEEPALIVE void web_break() { platform::PressBreak(); }

// Stops the real-time run in progress at its wait, so that the page can play again.
EMSCRIPTEN_KEEPALIVE void web_stop() {
  if (platform::playing) platform::page.Stop(platform::kStoppedByPage);
}

// Called by the page with its console font: 4,096 bytes, sixteen rows a character of code page
// 437 in character order.
EMSCRIPTEN_KEEPALIVE void web_set_font(const uint8_t* glyphs) {
  for (std::size_t c = 0; c < 256; ++c) {
    for (std::size_t y = 0; y < platform::kCellHeight; ++y)
      picture.glyphs[c][y] = glyphs[c * platform::kCellHeight + y];
  }
  picture.valid = false;
}

// Called by the page at its display frames: the device's screen drawn for a canvas of width x
// height pixels, RGBA, or null when that is what the canvas shows already. The text screen
// blinks by nowMs, the page's clock, except in a still, which shows its own moment.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_frame(int width, int height, double nowMs) {
  using namespace platform;
  if (width <= 0 || height <= 0) return nullptr;
  const bool changed = vga::TakeSnapshot(picture.screen);
  const bool graphics = picture.screen.graphics();
  int64_t phase = -1;
  if (!graphics) {
    // A run of the transport blinks by where it stands on its timeline, as the shot there does.
    const int64_t vgaFrame = stillVgaFrame >= 0 ? stillVgaFrame
                             : playing          ? VgaFrameAt(playing->Facts().time)
                                                : static_cast<int64_t>(nowMs * kTicksPerMs) / kTicksPerVgaFrame;
    phase = vgaFrame / 8 % 4;  // the cursor blinks every 8 refreshes, the characters every 16
  }
  if (picture.valid && !changed && width == picture.width && height == picture.height && phase == picture.textPhase) {
    return nullptr;
  }
  picture.width = width;
  picture.height = height;
  picture.textPhase = phase;
  picture.valid = true;
  picture.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  if (graphics) {
    GraphicsPicture(picture.screen, picture.shown);
  } else {
    TextPicture(picture.screen, picture.glyphs, phase * 8, picture.shown);
  }
  uint32_t colours[256];
  for (std::size_t i = 0; i < 256; ++i) colours[i] = Rgba(picture.shown.colours[i]);
  SharpScaler& scaler = graphics ? picture.graphicsScaler : picture.textScaler;
  scaler.Resize(width, height);
  scaler.Scale(picture.shown.indices.data(), colours, picture.rgba.data(), width * 4);
  return picture.rgba.data();
}

// The text screen's sixteen colours as the page draws them (RGBA bytes, as web_frame's), for
// the closing screen's larger text.
EMSCRIPTEN_KEEPALIVE const uint32_t* web_text_colours() {
  static uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = platform::Rgba(platform::TextColour(i));
  return colours;
}

// The device as the page last drew it: its mode and text cells for the page (the closing
// screen's larger text), all of it for the page's tests.
EMSCRIPTEN_KEEPALIVE int web_screen_mode() { return picture.screen.mode; }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen_pixels() { return picture.screen.pixels.data(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen_dac() { return picture.screen.dac.data(); }
EMSCRIPTEN_KEEPALIVE const vga::TextCell* web_screen_cells() { return picture.screen.cells.data(); }
EMSCRIPTEN_KEEPALIVE int web_screen_cursor() { return picture.screen.cursorRow * 256 + picture.screen.cursorCol; }

// For the page's benchmark: how late the waits of the last real-time run returned, and when it
// started and where its schedule ended, in the page's milliseconds.
EMSCRIPTEN_KEEPALIVE int web_wait_count() { return static_cast<int>(platform::lastPlay.lateness().size()); }
EMSCRIPTEN_KEEPALIVE const double* web_wait_lateness() { return platform::lastPlay.lateness().data(); }
EMSCRIPTEN_KEEPALIVE double web_schedule_start() { return platform::lastPlay.startMs(); }
EMSCRIPTEN_KEEPALIVE double web_schedule_end() { return platform::lastPlay.lastDeadlineMs(); }

// The viewer's commands to the real-time run in progress (none outside one). Times are the
// timeline's ticks, which a double holds exactly over any run.
EMSCRIPTEN_KEEPALIVE void web_pause() {
  if (platform::playing) platform::playing->Pause();
}
EMSCRIPTEN_KEEPALIVE void web_resume() {
  if (platform::playing) platform::playing->Resume();
}
EMSCRIPTEN_KEEPALIVE void web_toggle_pause() {
  if (platform::playing) platform::playing->TogglePause();
}
EMSCRIPTEN_KEEPALIVE void web_seek(double ticks) {
  if (platform::playing) platform::playing->SeekTo(static_cast<platform::Ticks>(ticks));
}
EMSCRIPTEN_KEEPALIVE void web_seek_by(double ticks) {
  if (platform::playing) platform::playing->SeekBy(static_cast<platform::Ticks>(ticks));
}
EMSCRIPTEN_KEEPALIVE void web_seek_end() {
  if (platform::playing) platform::playing->SeekToEnd();
}
EMSCRIPTEN_KEEPALIVE void web_step_frame(int direction) {
  if (platform::playing) platform::playing->StepFrame(direction);
}
EMSCRIPTEN_KEEPALIVE void web_step_delay(int direction) {
  if (platform::playing) platform::playing->StepDelay(direction);
}
EMSCRIPTEN_KEEPALIVE void web_step_speed(int direction) {
  if (platform::playing) platform::playing->StepSpeed(direction);
}

// Where the run in progress stands, for the bar and the timeline: time, frame, wait, waits,
// its ms, paused, ended, replaying, studied, speed, whether a run plays, and the run's end; then
// the act and the whole line as the window shows it.
EMSCRIPTEN_KEEPALIVE const double* web_facts() {
  using namespace platform;
  std::fill(std::begin(factValues), std::end(factValues), 0);
  factsText.clear();
  factsAct.clear();
  if (!playing) return factValues;
  if (playingEnd == 0) playingEnd = playing->Map().end;
  const TransportFacts facts = playing->Facts();
  const double values[] = {static_cast<double>(facts.time),
                           static_cast<double>(facts.frame),
                           double(facts.wait),
                           double(facts.waits),
                           double(facts.waitMs),
                           double(facts.paused),
                           double(facts.ended),
                           double(facts.replaying),
                           double(facts.studied),
                           double(facts.speed),
                           1,
                           static_cast<double>(playing->Map().end)};
  std::copy(std::begin(values), std::end(values), factValues);
  factsText = DescribeFacts(facts);
  factsAct = facts.act;
  return factValues;
}
EMSCRIPTEN_KEEPALIVE const char* web_facts_text() { return platform::factsText.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* web_facts_act() { return platform::factsAct.c_str(); }

// The run as the transport's survey found it, as JSON: {"end": ticks, "acts": [{"start":
// ticks, "name": "..."}, ...], "pictures": [title, second, third]}, where each picture is shown
// whole; an end of 0 before a run has been mapped, which asks for it.
EMSCRIPTEN_KEEPALIVE const char* web_map_json() {
  using namespace platform;
  const RunMap map = playing ? playing->Map() : RunMap();
  // The page asks once its first picture is shown: the run is mapped at its next wait.
  if (playing && map.end == 0) playing->MapSoon();
  mapJson = "{\"end\":" + std::to_string(map.end) + ",\"acts\":[";
  for (std::size_t i = 0; i < map.acts.size(); ++i) {
    if (i) mapJson += ',';
    // The acts' names are the program's own words, plain letters.
    mapJson += "{\"start\":" + std::to_string(map.acts[i].start) + ",\"name\":\"" + map.acts[i].name + "\"}";
  }
  mapJson += "],\"pictures\":[";
  // Each picture of the picture act where it stands whole: the title's hold after its fade-in,
  // the second's after its ramps (its first and second waits of 4 s), and the third's last hold
  // with its reds (its wait of 2 s). A run that was not mapped, or lacks one, has 0 there.
  Ticks pictures[3] = {0, 0, 0};
  if (!map.acts.empty()) {
    const Ticks actEnd = map.acts.size() > 1 ? map.acts[1].start : map.end;
    int holds = 0;
    for (const RunMap::Wait& wait : map.delays) {
      if (wait.start < map.acts[0].start || wait.start >= actEnd) continue;
      if (wait.ms == 4000 && holds < 2) pictures[holds++] = wait.start;
      if (wait.ms == 2000 && holds == 2) pictures[2] = wait.start;
    }
  }
  mapJson += std::to_string(pictures[0]) + ',' + std::to_string(pictures[1]) + ',' + std::to_string(pictures[2]) + "]}";
  return mapJson.c_str();
}

// A time as the viewer writes it (seconds, or m:ss.mmm), in ticks, as the window's --start reads
// it; -1 for anything else.
EMSCRIPTEN_KEEPALIVE double web_parse_time(const char* text) {
  platform::Ticks ticks = 0;
  return platform::ParseTime(text, ticks) ? static_cast<double>(ticks) : -1;
}

// For the look inside: all of display memory as it stands, and the DAC of the picture last drawn
// in the canvas's colours (RGBA bytes, as web_frame's).
EMSCRIPTEN_KEEPALIVE const uint8_t* web_video_memory() { return VideoMemory; }
EMSCRIPTEN_KEEPALIVE const uint32_t* web_dac_colours() {
  static uint32_t colours[256];
  const uint8_t* level = picture.screen.dac.data();
  for (int i = 0; i < 256; ++i, level += 3) {
    colours[i] = platform::Rgba({vga::LevelTo8Bit(level[0]), vga::LevelTo8Bit(level[1]), vga::LevelTo8Bit(level[2])});
  }
  return colours;
}

// For the page's tests: whether the next real-time runs note their waits, and those of the last.
EMSCRIPTEN_KEEPALIVE void web_record_waits(int on) { platform::recordWaits = on != 0; }
EMSCRIPTEN_KEEPALIVE const char* web_recorded_waits() { return platform::waitRecord.text().c_str(); }

}  // extern "C"
