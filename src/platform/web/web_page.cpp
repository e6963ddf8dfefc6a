// The web page's side of the run: plays, stills, the break key, and the picture drawn for the canvas.
#include "platform/web/web_page.h"

#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/screen_picture.h"
#include "platform/sharp_scaler.h"
#include "platform/text_screen.h"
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

class WebPage final : public Backend {
 public:
  int Play(const std::function<void()>& entry, const RunConfig& config) override {
    if (const std::optional<int> first = stop_.Begin(config.clock)) return *first;
    FrameRequest request;
    std::vector<Sink*> sinks(config.sinks.begin(), config.sinks.end());
    sinks.push_back(&request);
    RunConfig run = config;
    run.sinks = sinks;
    const int code = RunProgram(entry, run);
    stop_.End();
    return code;
  }

  void Stop(int code) override { stop_.Stop(code); }

 private:
  PlayStop stop_;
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
BrowserClock* playing = nullptr;  // the clock of the real-time run in progress
BrowserClock lastPlay;            // the clock of the last real-time run, for the benchmark
int64_t stillVgaFrame = -1;       // the refresh a still shows, for the text screen's blink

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
// stopped it to play again. timing: 0 the browser's clock (speed times faster), 1 the virtual
// clock, 2 the virtual clock up to a still at stillMs. dataDir: where data.000 to data.003 are.
EMSCRIPTEN_KEEPALIVE int web_play(int timing, int speed, double stillMs, const char* dataDir) {
  using namespace platform;
  const int dirFd = open(dataDir, O_RDONLY | O_DIRECTORY);
  const auto stillAt = static_cast<Ticks>(stillMs * kTicksPerMs);
  VirtualClock virtualClock;
  BrowserClock browserClock(speed);
  StopAt stop(stillAt);
  Sink* sinks[] = {&stop};
  RunConfig config;
  config.clock = timing == 0 ? static_cast<Clock*>(&browserClock) : &virtualClock;
  config.sinks = std::span<Sink* const>(sinks, timing == 2 ? 1 : 0);
  config.dataDir = dirFd < 0 ? kCurrentDirectory : dirFd;
  // The melt takes one display frame a pass, as the window shows it and the captures take it.
  config.paceMelt = true;
  config.writeStdout = [](std::string_view text) { page_stdout(text.data(), static_cast<int>(text.size())); };
  playing = timing == 0 ? &browserClock : nullptr;
  const int code = page.Play(programEntry, config);
  playing = nullptr;
  lastPlay = timing == 0 ? browserClock : BrowserClock();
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
    const double startMs = playing ? playing->startMs() : 0;
    const int64_t vgaFrame =
        stillVgaFrame >= 0 ? stillVgaFrame : static_cast<int64_t>((nowMs - startMs) * kTicksPerMs) / kTicksPerVgaFrame;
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
EMSCRIPTEN_KEEPALIVE double web_schedule_end() { return platform::lastPlay.DeadlineMs(); }

}  // extern "C"
