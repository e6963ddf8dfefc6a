// The window back end: the run on a worker thread, SDL's event loop and the window on the main thread.
#include "platform/window/window_backend.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/vga.h"
#include "platform/window/sdl_library.h"
#include "platform/window/window.h"

namespace platform {
namespace {

// What the run's thread hands the main thread. One wake-up (an SDL event, or on X11 the
// eventfd) brings the main loop here to look at everything; none is sent once the window is
// being torn down.
struct Exchange {
  std::mutex mutex;
  vga::Snapshot frame{};
  uint64_t serial = 0;  // counts the frames published
  // What the console wrote outside the text screen (the runtime error on standard output, or
  // the host's message), to show over the picture; consoleSerial counts its changes.
  std::string console;
  uint64_t consoleSerial = 0;
  bool wakePending = false;
  bool windowUp = false;  // the main loop is running and SDL takes events
  bool ended = false;     // the run is over with exit code `code`
  int code = 0;
  int signal = 0;  // a terminating signal for the main thread to act on
  uint32_t wakeEvent = 0;
  // On X11 the main loop is woken through this descriptor instead (see WakeMainLoop); -1
  // elsewhere. Set before the run's thread starts, never changed while it runs.
  int wakeFd = -1;
  std::thread* runThread = nullptr;  // the run's thread, set by the main thread only
  // The main thread has seen the run's end and ends the process itself.
  bool mainEnding = false;
  std::condition_variable endSeen;
};

// How long the run's thread gives the main thread to see the run's end before it ends the
// process itself: the main thread may be stuck in a call to a display server that does not
// answer (a stopped X server), and once the run is over nothing needs the display.
constexpr std::chrono::milliseconds kEndGrace{50};
// Where the window is to hold what the run left (no terminal, or the host's message) the end is
// the main thread's to see even while it is still drawing a frame (the runtime error's
// message comes just before the end); only a main thread stuck for this long is passed over.
constexpr std::chrono::milliseconds kHoldingEndGrace{5000};

// Called with exchange.mutex held.
// On X11 an event pushed into SDL's queue wakes SDL's wait by a message to the window, sent
// on the pushing thread over a second connection to the X server. Were the server gone by
// then, Xlib would call DisplayLost on the run's own thread, which can neither play on nor
// wait for the run to end: the program would hang. So the threads other than the main one
// never speak to the X server; they wake the main loop through a descriptor of its own.
void WakeMainLoop(Exchange& exchange) {
  if (!exchange.windowUp || exchange.wakePending) return;
  if (exchange.wakeFd >= 0) {
    if (eventfd_write(exchange.wakeFd, 1) == 0) exchange.wakePending = true;
    return;
  }
  if (exchange.wakeEvent == 0) return;
  SDL_Event event{};
  event.type = exchange.wakeEvent;
  if (SDL_PushEvent(&event) == 1) exchange.wakePending = true;
}

// The run's side of the window: before every wait (each Delay, each melt pass) the device
// holds what the screen shows for that whole span, so a changed frame is handed over then.
class FramePublisher final : public Sink {
 public:
  explicit FramePublisher(Exchange& exchange) : exchange_(exchange), last_(std::make_unique<vga::Snapshot>()) {}

  void TimePassing(Ticks, Ticks) override {
    if (!vga::TakeSnapshot(*last_) && published_) return;
    published_ = true;
    std::lock_guard lock(exchange_.mutex);
    exchange_.frame = *last_;
    ++exchange_.serial;
    WakeMainLoop(exchange_);
  }

  // The runtime error's message goes to standard output, which nobody sees from a desktop menu;
  // the window shows it too, where the screen showed it.
  void StandardOutput(std::string_view text) override {
    std::lock_guard lock(exchange_.mutex);
    exchange_.console.append(text);
    ++exchange_.consoleSerial;
    WakeMainLoop(exchange_);
  }

 private:
  Exchange& exchange_;
  std::unique_ptr<vga::Snapshot> last_;
  bool published_ = false;
};

// Where the handlers of X errors find the run and the window; set while the window is up.
Exchange* runExchange = nullptr;
const WindowOptions* runOptions = nullptr;
unsigned long runWindowId = 0;
XErrorHandler previousErrorHandler = nullptr;

// Called by the main thread once the run has ended: the run's thread leaves the ending to it.
void TakeOverTheEnd(Exchange& exchange) {
  {
    std::lock_guard lock(exchange.mutex);
    exchange.mainEnding = true;
  }
  exchange.endSeen.notify_all();
}

// Xlib calls this for every error the X server reports, on whichever thread met it. A window
// destroyed by another client (a window manager's kill, xdotool windowclose) shows as the next
// request's BadWindow or BadDrawable for it: that is the window closed, and the program ends as
// closing it does, at once with 255 and no word. Any other error goes where it went before.
int XError(Display* display, XErrorEvent* event) {
  if ((event->error_code == BadWindow || event->error_code == BadDrawable) && runWindowId != 0 &&
      event->resourceid == runWindowId) {
    runOptions->exit(255);
    std::_Exit(255);
  }
  return previousErrorHandler ? previousErrorHandler(display, event) : 0;
}

// Xlib calls this on the main thread, the only one that speaks to the X server (see
// WakeMainLoop), when the connection to it breaks (the server was killed or went away), and
// ends the process if it returns, by then in the middle of the run's writes. The window is
// gone, the run is not: it plays on without a picture, on the terminal alone, and the process
// ends with the run's own exit code. The signal thread still ends it on SIGTERM and SIGHUP,
// and SIGINT still reaches the run as the break key.
int DisplayLost(Display*) {
  std::fprintf(stderr, "intro: the display went away; playing on without a picture\n");
  std::fflush(stderr);
  int code = 0;
  for (bool ended = false; !ended;) {
    {
      std::lock_guard lock(runExchange->mutex);
      runExchange->windowUp = false;
      ended = runExchange->ended;
      code = runExchange->code;
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The run is over; its thread is joined so that nothing of it is left when the process ends.
  TakeOverTheEnd(*runExchange);
  if (runExchange->runThread) runExchange->runThread->join();
  runOptions->exit(code);
  std::_Exit(code);
}

class WindowBackend final : public Backend {
 public:
  WindowBackend(std::unique_ptr<Window> window, const WindowOptions& options)
      : window_(std::move(window)), options_(options), frame_(std::make_unique<vga::Snapshot>()) {}

  int Play(const std::function<void()>& entry, const RunConfig& config) override {
    FramePublisher publisher(exchange_);
    std::vector<Sink*> sinks(config.sinks.begin(), config.sinks.end());
    sinks.push_back(&publisher);
    RunConfig run = config;
    run.sinks = sinks;
    runExchange = &exchange_;
    runOptions = &options_;
    int wakeFd = -1;
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
      if (const XlibLibrary* xlib = LoadXlib()) {
        runWindowId = window_->X11WindowId();
        xlib->XSetIOErrorHandler(&DisplayLost);
        previousErrorHandler = xlib->XSetErrorHandler(&XError);
      }
      xFd_ = window_->X11ConnectionFd();
      if (xFd_ >= 0) wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    {
      std::lock_guard lock(exchange_.mutex);
      exchange_.console = options_.message;
      exchange_.consoleSerial = options_.message.empty() ? 0 : 1;
      const uint32_t type = SDL_RegisterEvents(1);
      // Without an event of its own the main loop still looks for frames four times a second.
      exchange_.wakeEvent = type == static_cast<uint32_t>(-1) ? 0 : type;
      exchange_.wakeFd = wakeFd;
      exchange_.windowUp = true;
    }
    Loop(entry, run);
  }

  void EndBySignal(int sig) override {
    bool viaMainThread = false;
    {
      std::lock_guard lock(exchange_.mutex);
      if (exchange_.windowUp) {
        exchange_.signal = sig;
        WakeMainLoop(exchange_);
        viaMainThread = true;
      }
    }
    // The main thread closes the window and ends the process; should it be stuck, the host's
    // signal thread does it after a moment.
    if (viaMainThread) std::this_thread::sleep_for(std::chrono::seconds(1));
  }

 private:
  // The main loop: events, and a new frame presented when one was published, at most about
  // once per host refresh. Once the run has ended the process ends with the run's exit code,
  // with no further word to the display server, which may no longer answer; the window goes
  // with the connection.
  [[noreturn]] void Loop(const std::function<void()>& entry, const RunConfig& config) {
    std::thread run([&] {
      const int code = RunProgram(entry, config);
      std::unique_lock lock(exchange_.mutex);
      // What the run left on the screen after its last wait (the closing text) is the last frame.
      if (vga::TakeSnapshot(exchange_.frame)) ++exchange_.serial;
      exchange_.ended = true;
      exchange_.code = code;
      WakeMainLoop(exchange_);
      const bool holds = options_.showTextScreen || !options_.message.empty();
      if (!exchange_.endSeen.wait_for(lock, holds ? kHoldingEndGrace : kEndGrace,
                                      [this] { return exchange_.mainEnding; })) {
        lock.unlock();
        options_.exit(code);
        std::_Exit(code);
      }
    });
    exchange_.runThread = &run;
    // With vsync, presenting blocks until the retrace anyway; without it (a virtual X
    // server), this keeps fast palette cycling from presenting faster than anyone can see.
    const int64_t minGapNs = 750'000'000 / window_->RefreshHz();
    int64_t lastPresentNs = 0;
    uint64_t shownSerial = 0;
    uint64_t shownConsole = 0;
    std::string console;
    bool newFrame = false;
    int code = 0;
    for (;;) {
      int timeoutMs = 250;
      const int64_t nowNs = RealClock::MonotonicNs();
      const int64_t sinceNs = nowNs - lastPresentNs;
      if ((newFrame || redraw_) && sinceNs < minGapNs) {
        timeoutMs = static_cast<int>((minGapNs - sinceNs + 999'999) / 1'000'000);
      }
      if (ShowsText()) {
        // The text screen's cursor and blinking characters change every eight refreshes.
        const int64_t nextNs = textSinceNs_ + TicksToNs((TextFrame(nowNs) / 8 + 1) * 8 * kTicksPerVgaFrame);
        timeoutMs = std::min(timeoutMs, static_cast<int>(std::max<int64_t>(1, (nextNs - nowNs + 999'999) / 1'000'000)));
      }
      SDL_Event event;
      if (WaitForEvent(event, timeoutMs)) {
        do {
          Handle(event);
        } while (SDL_PollEvent(&event));
      }
      bool ended = false;
      int signalled = 0;
      bool consoleChanged = false;
      {
        std::lock_guard lock(exchange_.mutex);
        exchange_.wakePending = false;
        if (exchange_.serial != shownSerial) {
          if (exchange_.frame.graphics() || frame_->graphics()) textSinceNs_ = RealClock::MonotonicNs();
          *frame_ = exchange_.frame;
          shownSerial = exchange_.serial;
          newFrame = true;
        }
        if (exchange_.consoleSerial != shownConsole) {
          console = exchange_.console;
          shownConsole = exchange_.consoleSerial;
          consoleChanged = true;
        }
        ended = exchange_.ended;
        code = exchange_.code;
        signalled = exchange_.signal;
      }
      if (consoleChanged && window_) {
        window_->SetConsole(console);
        newFrame = true;
      }
      if (signalled) {
        CloseWindow();
        options_.dieBy(signalled);
      }
      if (ended && !holding_) {
        TakeOverTheEnd(exchange_);
        run.join();
        endCode_ = code;
        // With no terminal, the closing screen (or the runtime error's message) is the window's
        // to show, as is a message the host was given: it stays until the window is closed or
        // a key is pressed, and the program then ends with the run's code.
        if ((!options_.showTextScreen && options_.message.empty()) || !window_) {
          options_.exit(code);
          std::_Exit(code);
        }
        holding_ = true;
      }
      const int64_t phase = ShowsText() ? TextFrame(RealClock::MonotonicNs()) / 8 : -1;
      if (phase != shownPhase_) newFrame = true;
      if ((newFrame || redraw_) && RealClock::MonotonicNs() - lastPresentNs >= minGapNs) {
        if (newFrame) {
          shownPhase_ = phase;
          window_->Show(*frame_, ShowsText() ? TextFrame(RealClock::MonotonicNs()) : 0);
        } else {
          window_->Present();
        }
        newFrame = false;
        redraw_ = false;
        lastPresentNs = RealClock::MonotonicNs();
      }
    }
  }

  // The main loop's wait: for an event, a wake from another thread, or the timeout.
  bool WaitForEvent(SDL_Event& event, int timeoutMs) {
    if (exchange_.wakeFd < 0) return SDL_WaitEventTimeout(&event, timeoutMs) == 1;
    // SDL reads all the X server has sent before it finds no event, so until the server
    // sends more its connection stays quiet.
    if (SDL_PollEvent(&event)) return true;
    pollfd waits[2] = {{xFd_, POLLIN, 0}, {exchange_.wakeFd, POLLIN, 0}};
    if (poll(waits, 2, timeoutMs) > 0 && (waits[1].revents & POLLIN)) {
      eventfd_t count = 0;
      eventfd_read(exchange_.wakeFd, &count);
    }
    return SDL_PollEvent(&event) == 1;
  }

  // Whether the window shows the text screen, whose blink it keeps up itself.
  bool ShowsText() const { return options_.showTextScreen && window_ && !frame_->graphics(); }
  // The 70 Hz refresh of the text screen at host time ns, from when it came up.
  int64_t TextFrame(int64_t ns) const { return (ns - textSinceNs_) * kTicksPerMs / 1'000'000 / kTicksPerVgaFrame; }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        if (window_ && window_->DisplayConnectionLost()) {
          PlayOnWithoutDisplay();
        }
        // Closing the window is the end of the program, at once, wherever the run is; once
        // the run has ended it leaves with the run's own code.
        CloseWindow();
        options_.exit(holding_ ? endCode_ : 255);
        break;
      case SDL_WINDOWEVENT:
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        redraw_ = true;
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
          if (!event.key.repeat) window_->ToggleFullscreen();
        } else if (key.sym == SDLK_ESCAPE && window_->fullscreen()) {
          // Fullscreen has no title bar to close: Esc leaves it.
          if (!event.key.repeat) window_->ToggleFullscreen();
        } else if ((key.mod & KMOD_CTRL) && (key.sym == SDLK_c || key.scancode == SDL_SCANCODE_PAUSE)) {
          // Ctrl+C and Ctrl+Break: the break key, noticed at the next console write.
          PressBreak();
        } else if (holding_ && !IsModifier(key.sym)) {
          // Any other key after the run: the closing screen has been read.
          CloseWindow();
          options_.exit(endCode_);
        }
        break;
      }
      default:
        break;
    }
  }

  static bool IsModifier(SDL_Keycode key) {
    switch (key) {
      case SDLK_LSHIFT:
      case SDLK_RSHIFT:
      case SDLK_LCTRL:
      case SDLK_RCTRL:
      case SDLK_LALT:
      case SDLK_RALT:
      case SDLK_LGUI:
      case SDLK_RGUI:
      case SDLK_CAPSLOCK:
      case SDLK_NUMLOCKCLEAR:
      case SDLK_MODE:
        return true;
      default:
        return false;
    }
  }

  // The Wayland compositor went away (SDL says quit then): as with a lost X server, the run
  // plays on without a picture, and the process ends with the run's own exit code. Nothing
  // more is asked of SDL, whose connection is gone.
  [[noreturn]] void PlayOnWithoutDisplay() {
    std::fprintf(stderr, "intro: the display went away; playing on without a picture\n");
    std::fflush(stderr);
    int code = 0;
    for (bool ended = false; !ended;) {
      {
        std::lock_guard lock(exchange_.mutex);
        exchange_.windowUp = false;
        ended = exchange_.ended;
        code = exchange_.code;
      }
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (holding_) code = endCode_;
    TakeOverTheEnd(exchange_);
    if (exchange_.runThread && exchange_.runThread->joinable()) exchange_.runThread->join();
    options_.exit(code);
    std::_Exit(code);
  }

  // The window goes, but SDL stays up until the process ends: a wake-up pushed into SDL just
  // before may still be on its way to the display server, and closing SDL's connections
  // (SDL_Quit) would take the server's answer to the now missing window as a fatal error.
  void CloseWindow() {
    {
      std::lock_guard lock(exchange_.mutex);
      exchange_.windowUp = false;
    }
    window_.reset();
  }

  std::unique_ptr<Window> window_;
  WindowOptions options_;
  Exchange exchange_;
  std::unique_ptr<vga::Snapshot> frame_;
  int xFd_ = -1;  // SDL's connection to the X server, when that is how the window shows
  bool redraw_ = false;
  // The run has ended and the window holds the closing screen; the program ends with endCode_.
  bool holding_ = false;
  int endCode_ = 0;
  // When the text screen came up (host nanoseconds), and the blink phase last shown.
  int64_t textSinceNs_ = 0;
  int64_t shownPhase_ = -1;
};

// The video drivers worth trying: those of the display servers the environment names. Left
// to itself SDL falls back to an invisible off-screen window, and its Wayland driver knocks on
// a socket that is not there and complains on standard error. SDL_VIDEODRIVER still decides.
std::string DisplayServerDrivers() {
  if (const char* chosen = std::getenv("SDL_VIDEODRIVER"); chosen && *chosen) return chosen;
  std::string drivers;
  if (const char* x = std::getenv("DISPLAY"); x && *x) drivers = "x11";
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
    drivers += drivers.empty() ? "wayland" : ",wayland";
  }
  return drivers;
}

}  // namespace

std::unique_ptr<Backend> OpenWindow(const WindowOptions& options, std::string& error) {
  const std::string drivers = DisplayServerDrivers();
  if (drivers.empty()) {
    error = "DISPLAY and WAYLAND_DISPLAY are not set";
    return nullptr;
  }
  if (!LoadSdlLibrary(error)) return nullptr;
  // The signals are the host's: SDL would turn SIGINT into a request to quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<Window> window = Window::Open(options, error);
  if (!window) {
    SDL_Quit();
    return nullptr;
  }
  return std::make_unique<WindowBackend>(std::move(window), options);
}

}  // namespace platform
