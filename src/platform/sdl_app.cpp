// The intro program's host: the run on a worker thread, the window on the main thread, signals.
#include <SDL.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/app.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/sdl_window.h"
#include "platform/terminal.h"
#include "platform/vga.h"

namespace platform {
namespace {

// The real clock run speed times faster: the same absolute schedule, so a test can send a
// signal into the middle of a run that would take a hundred seconds.
class FastClock final : public Clock {
 public:
  explicit FastClock(int speed) : speed_(speed) {}
  void Advance(Ticks dt) override {
    now_ += dt;
    real_.Advance(now_ / speed_ - real_.Now());
  }
  Ticks Now() const override { return now_; }

 private:
  RealClock real_;
  Ticks now_ = 0;
  const int speed_;
};

// What the run's thread hands the main thread. One SDL event wakes the main loop, which then
// looks at everything here; no event is pushed once the window is being torn down.
struct Exchange {
  std::mutex mutex;
  Frame frame{};
  uint64_t serial = 0;  // counts the frames published
  bool wakePending = false;
  bool windowUp = false;  // the main loop is running and SDL takes events
  bool ended = false;     // the run is over with exit code `code`
  int code = 0;
  int signal = 0;  // a terminating signal for the main thread to act on
  uint32_t wakeEvent = 0;
  std::thread* runThread = nullptr;  // the run's thread, set by the main thread only
};

// Called with exchange.mutex held.
void WakeMainLoop(Exchange& exchange) {
  if (!exchange.windowUp || exchange.wakePending || exchange.wakeEvent == 0) return;
  SDL_Event event{};
  event.type = exchange.wakeEvent;
  if (SDL_PushEvent(&event) == 1) exchange.wakePending = true;
}

// The run's side of the window: before every wait (each Delay, each melt pass) the device
// holds what the screen shows for that whole span, so a changed frame is handed over then.
class FramePublisher final : public Sink {
 public:
  explicit FramePublisher(Exchange& exchange) : exchange_(exchange), last_(std::make_unique<Frame>()) {}

  void TimePassing(Ticks, Ticks) override {
    const uint8_t mode = vga::Mode();
    if (published_ && mode == last_->mode && std::memcmp(last_->pixels, VideoMemory, kVisibleBytes) == 0 &&
        std::memcmp(last_->dac, vga::DacLevels(), vga::kDacBytes) == 0) {
      return;
    }
    std::memcpy(last_->pixels, VideoMemory, kVisibleBytes);
    std::memcpy(last_->dac, vga::DacLevels(), vga::kDacBytes);
    last_->mode = mode;
    published_ = true;
    std::lock_guard lock(exchange_.mutex);
    exchange_.frame = *last_;
    ++exchange_.serial;
    WakeMainLoop(exchange_);
  }

 private:
  Exchange& exchange_;
  std::unique_ptr<Frame> last_;
  bool published_ = false;
};

// SIGINT is the break key. SIGTERM and SIGHUP end the program, through onEnd. A signal the
// program was started with ignored stays ignored. The signals are blocked in every thread
// and read on a thread of their own, so no handler ever runs in the middle of the run.
class SignalWatch {
 public:
  // Called before any other thread exists, so that every thread inherits the blocked set.
  explicit SignalWatch(std::function<void(int)> onEnd) : onEnd_(std::move(onEnd)) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ >= 0 && stopFd_ >= 0) thread_ = std::thread([this] { Watch(); });
  }

  ~SignalWatch() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
      thread_.join();
    }
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
  }

  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void Watch() {
    for (;;) {
      pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      signalfd_siginfo info{};
      if (read(signalFd_, &info, sizeof info) != sizeof info) continue;
      if (info.ssi_signo == SIGINT) {
        PressBreak();
      } else {
        onEnd_(static_cast<int>(info.ssi_signo));
      }
    }
  }

  std::function<void(int)> onEnd_;
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

// Ends the process by sig, as if nothing had caught it, so the parent sees the signal.
[[noreturn]] void DieBy(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

std::unique_ptr<Clock> MakeClock(const AppOptions& options) {
  switch (options.timing) {
    case AppOptions::Timing::kVirtual:
      return std::make_unique<VirtualClock>();
    case AppOptions::Timing::kFast:
      if (options.speed > 1) return std::make_unique<FastClock>(options.speed);
      break;
    case AppOptions::Timing::kReal:
      break;
  }
  return std::make_unique<RealClock>();
}

class WindowedRun {
 public:
  WindowedRun(std::unique_ptr<Window> window, TerminalScreen& terminal, Exchange& exchange)
      : window_(std::move(window)), terminal_(terminal), exchange_(exchange), frame_(std::make_unique<Frame>()) {}

  // The main loop: events, and a new frame presented when one was published, at most about
  // once per host refresh. Returns the run's exit code when its thread ends.
  int Run(void (*entry)(), const RunConfig& config) {
    std::thread run([&] {
      const int code = RunProgram(entry, config);
      std::lock_guard lock(exchange_.mutex);
      exchange_.ended = true;
      exchange_.code = code;
      WakeMainLoop(exchange_);
    });
    exchange_.runThread = &run;
    // With vsync, presenting blocks until the retrace anyway; without it (a virtual X
    // server), this keeps fast palette cycling from presenting faster than anyone can see.
    const int64_t minGapNs = 750'000'000 / window_->RefreshHz();
    int64_t lastPresentNs = 0;
    uint64_t shownSerial = 0;
    bool newFrame = false;
    int code = 0;
    for (;;) {
      int timeoutMs = 250;
      const int64_t sinceNs = RealClock::MonotonicNs() - lastPresentNs;
      if ((newFrame || redraw_) && sinceNs < minGapNs) {
        timeoutMs = static_cast<int>((minGapNs - sinceNs + 999'999) / 1'000'000);
      }
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, timeoutMs)) {
        do {
          Handle(event);
        } while (SDL_PollEvent(&event));
      }
      bool ended = false;
      int signalled = 0;
      {
        std::lock_guard lock(exchange_.mutex);
        exchange_.wakePending = false;
        if (exchange_.serial != shownSerial) {
          *frame_ = exchange_.frame;
          shownSerial = exchange_.serial;
          newFrame = true;
        }
        ended = exchange_.ended;
        code = exchange_.code;
        signalled = exchange_.signal;
      }
      if (signalled) {
        CloseWindow();
        terminal_.Restore();
        DieBy(signalled);
      }
      if (ended) break;
      if ((newFrame || redraw_) && RealClock::MonotonicNs() - lastPresentNs >= minGapNs) {
        if (newFrame) {
          window_->Show(*frame_);
        } else {
          window_->Present();
        }
        newFrame = false;
        redraw_ = false;
        lastPresentNs = RealClock::MonotonicNs();
      }
    }
    run.join();
    CloseWindow();
    return code;
  }

 private:
  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        // Closing the window is the end of the program, at once, wherever the run is.
        CloseWindow();
        terminal_.Restore();
        _exit(255);
      case SDL_WINDOWEVENT:
        redraw_ = true;
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        redraw_ = true;
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
          if (!event.key.repeat) window_->ToggleFullscreen();
        } else if ((key.mod & KMOD_CTRL) && (key.sym == SDLK_c || key.scancode == SDL_SCANCODE_PAUSE)) {
          // Ctrl+C and Ctrl+Break: the break key, noticed at the next console write.
          PressBreak();
        }
        break;
      }
      default:
        break;
    }
  }

  // The window goes, but SDL stays up until the process ends: a wake-up the run's thread sent
  // just before may still be on its way to the X server on SDL's second connection, and
  // closing that connection (SDL_Quit) would take the server's answer to the now missing
  // window as a fatal error.
  void CloseWindow() {
    {
      std::lock_guard lock(exchange_.mutex);
      exchange_.windowUp = false;
    }
    window_.reset();
  }

  std::unique_ptr<Window> window_;
  TerminalScreen& terminal_;
  Exchange& exchange_;
  std::unique_ptr<Frame> frame_;
  bool redraw_ = false;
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

// Where the handler for a lost X connection finds the run; set while the window is up.
Exchange* runExchange = nullptr;
TerminalScreen* runTerminal = nullptr;

// Xlib calls this on the main thread when the connection to the X server breaks (the server
// was killed or went away) and ends the process if it returns, by then in the middle of the
// run's writes. The window is gone, the run is not: it plays on without a picture, on the
// terminal alone, and the process ends with the run's own exit code. The signal thread still
// ends it on SIGTERM and SIGHUP, and SIGINT still reaches the run as the break key.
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
  if (runExchange->runThread) runExchange->runThread->join();
  runTerminal->Restore();
  _exit(code);
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

int RunIntroApplication(void (*entry)(), const AppOptions& options) {
  // A standard output whose reader has gone (a closed pipe) must not kill the program as it
  // writes its runtime error: the exit code still tells the error.
  signal(SIGPIPE, SIG_IGN);
  TerminalScreen terminal(OpenControllingTerminal());
  auto exchange = std::make_unique<Exchange>();
  SignalWatch signals([&](int sig) {
    bool viaMainThread = false;
    {
      std::lock_guard lock(exchange->mutex);
      if (exchange->windowUp) {
        exchange->signal = sig;
        WakeMainLoop(*exchange);
        viaMainThread = true;
      }
    }
    // The main thread closes the window and ends the process; should it be stuck, this
    // thread does it after a moment.
    if (viaMainThread) std::this_thread::sleep_for(std::chrono::seconds(1));
    terminal.Restore();
    DieBy(sig);
  });

  std::unique_ptr<Window> window;
  if (options.window) {
    // The signals are ours: SDL would turn SIGINT into a request to quit.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::string error;
    const std::string drivers = DisplayServerDrivers();
    if (drivers.empty()) {
      error = "DISPLAY and WAYLAND_DISPLAY are not set";
    } else if (SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str()), SDL_Init(SDL_INIT_VIDEO) != 0) {
      error = SDL_GetError();
    } else {
      window = Window::Open(options.windowWidth, options.windowHeight, options.scaling, error);
      if (!window) SDL_Quit();
    }
    if (!window) {
      std::fprintf(stderr, "intro: no display (%s); playing on without a picture\n", OneLine(error).c_str());
      std::fflush(stderr);
    }
  }

  // The timeline starts once the window is up, so its first frames are not lost to start-up.
  std::unique_ptr<Clock> clock = MakeClock(options);
  FramePublisher publisher(*exchange);
  Sink* sinks[] = {&terminal, &publisher};
  RunConfig config;
  config.clock = clock.get();
  config.sinks = std::span<Sink* const>(sinks, window ? 2 : 1);

  int code = 0;
  if (window) {
    {
      std::lock_guard lock(exchange->mutex);
      const uint32_t type = SDL_RegisterEvents(1);
      // Without an event of its own the main loop still looks for frames four times a second.
      exchange->wakeEvent = type == static_cast<uint32_t>(-1) ? 0 : type;
      exchange->windowUp = true;
    }
    runExchange = exchange.get();
    runTerminal = &terminal;
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) XSetIOErrorHandler(&DisplayLost);
    WindowedRun run(std::move(window), terminal, *exchange);
    code = run.Run(entry, config);
  } else {
    code = RunProgram(entry, config);
  }
  terminal.Restore();
  return code;
}

}  // namespace platform
