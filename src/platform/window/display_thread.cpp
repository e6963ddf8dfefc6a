// The display thread: SDL's video and the window, the event loop that presents each published frame, and Xlib's errors.
#include "platform/window/display_thread.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/vga.h"
#include "platform/window/inspect_view.h"
#include "platform/window/sdl_library.h"
#include "platform/window/study_view.h"
#include "platform/window/window.h"

namespace platform::windowing {
namespace {

// Where the handlers of X errors find the window; set by the display thread, the only one that
// speaks to the X server, so the handlers run on it too.
Shared* displayShared = nullptr;
unsigned long displayWindowId = 0;
bool windowDestroyed = false;
XErrorHandler previousErrorHandler = nullptr;

// Xlib calls this for every error the X server reports. A window destroyed by another client (a
// window manager's kill, xdotool windowclose) shows as the next request's BadWindow or
// BadDrawable for it: that is the window closed, which the display loop acts on once SDL's call
// returns; from then on whatever SDL still asks of the window fails too, and is let be. Any
// other error goes where it went before.
int XError(Display* display, XErrorEvent* event) {
  if (windowDestroyed) return 0;
  if ((event->error_code == BadWindow || event->error_code == BadDrawable) && displayWindowId != 0 &&
      event->resourceid == displayWindowId) {
    windowDestroyed = true;
    return 0;
  }
  return previousErrorHandler ? previousErrorHandler(display, event) : 0;
}

// Xlib calls this on the display thread when the connection to the X server breaks (the
// server was killed or went away), and ends the process if it returns. The window is gone, the
// run is not: it plays on without a picture, and its play ends with the run's own exit code.
// Nothing that called into Xlib can go on now, so the display thread stays here, with nothing
// of it that another thread waits for, until the host ends the process.
int DisplayLost(Display*) {
  std::fprintf(stderr, "intro: the display went away; playing on without a picture\n");
  std::fflush(stderr);
  {
    std::lock_guard lock(displayShared->mutex);
    displayShared->windowUp = false;
    displayShared->displayGone = true;
  }
  displayShared->changed.notify_all();
  for (;;) pause();
}

// The display thread: SDL's video, the window and its event loop. Kept by that thread.
class Display {
 public:
  Display(const WindowOptions& options, std::string drivers, std::shared_ptr<Shared> shared)
      : options_(options),
        drivers_(std::move(drivers)),
        shared_(std::move(shared)),
        frame_(std::make_unique<vga::Snapshot>()) {}

  void Run() {
    if (Open()) Loop();
    // What SDL keeps for each thread that called it (its error message), which it frees by
    // itself only for threads of its own making.
    SDL_TLSCleanup();
  }

 private:
  // Brings SDL's video up and opens the window, and says how that went.
  bool Open() {
    std::string error;
    // The signals are the host's: SDL would turn SIGINT into a request to quit.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers_.c_str());
    bool up = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!up) error = SDL_GetError();
    if (up) window_ = Window::Open(options_, error);
    if (up && !window_) SDL_Quit();
    int wakeFd = -1;
    if (window_ && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
      displayShared = shared_.get();
      if (const XlibLibrary* xlib = LoadXlib()) {
        displayWindowId = window_->X11WindowId();
        xlib->XSetIOErrorHandler(&DisplayLost);
        previousErrorHandler = xlib->XSetErrorHandler(&XError);
      }
      xFd_ = window_->X11ConnectionFd();
      if (xFd_ >= 0) wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    {
      std::lock_guard lock(shared_->mutex);
      if (window_) {
        shared_->opened = true;
        shared_->console = options_.message;
        shared_->message = options_.message;
        shared_->consoleSerial = options_.message.empty() ? 0 : 1;
        const uint32_t type = SDL_RegisterEvents(1);
        // Without an event of its own the loop still looks for frames four times a second.
        shared_->wakeEvent = type == static_cast<uint32_t>(-1) ? 0 : type;
        shared_->wakeFd = wakeFd;
        shared_->windowUp = true;
      } else {
        shared_->failed = true;
        shared_->error = error;
        shared_->left = true;
      }
    }
    shared_->changed.notify_all();
    return window_ != nullptr;
  }

  // Events, and a new frame presented when one was published, at most about once per host
  // refresh, until the window is closed, the display goes or the back end does.
  void Loop() {
    // With vsync, presenting blocks until the retrace anyway; without it (a virtual X
    // server), this keeps fast palette cycling from presenting faster than anyone can see.
    const int64_t minGapNs = 750'000'000 / window_->RefreshHz();
    int64_t lastPresentNs = 0;
    uint64_t shownSerial = 0;
    uint64_t shownConsole = 0;
    std::string console;
    bool newFrame = false;
    for (;;) {
      // Before the wait too: the error that says so comes back from the last frame's drawing.
      if (WindowDestroyed()) return Leave();
      int timeoutMs = 250;
      const int64_t nowNs = RealClock::MonotonicNs();
      const int64_t sinceNs = nowNs - lastPresentNs;
      if ((newFrame || redraw_) && sinceNs < minGapNs) {
        timeoutMs = static_cast<int>((minGapNs - sinceNs + 999'999) / 1'000'000);
      }
      if (view_.ticking()) timeoutMs = std::min(timeoutMs, 50);
      if (ShowsText()) {
        // The text screen's cursor and blinking characters change every eight refreshes.
        const int64_t nextNs = textSinceNs_ + TicksToNs((TextFrame(nowNs) / 8 + 1) * 8 * kTicksPerVgaFrame);
        timeoutMs = std::min(timeoutMs, static_cast<int>(std::max<int64_t>(1, (nextNs - nowNs + 999'999) / 1'000'000)));
      }
      SDL_Event event;
      if (WaitForEvent(event, timeoutMs)) {
        do {
          Handle(event);
        } while (end_ == End::kNone && SDL_PollEvent(&event));
      }
      if (WindowDestroyed() || end_ != End::kNone) return Leave();
      bool consoleChanged = false;
      bool quit = false;
      bool studyChanged = false;
      bool studied = false;
      {
        std::lock_guard lock(shared_->mutex);
        shared_->wakePending = false;
        view_.SetStudy(shared_->study);
        studyChanged = shared_->studySerial != shownStudy_;
        shownStudy_ = shared_->studySerial;
        studied = shared_->studied;
        if (shared_->serial != shownSerial) {
          if (shared_->frame.graphics() || frame_->graphics()) textSinceNs_ = RealClock::MonotonicNs();
          *frame_ = shared_->frame;
          offscreen_ = shared_->offscreen;
          shownSerial = shared_->serial;
          newFrame = true;
        }
        if (shared_->consoleSerial != shownConsole) {
          console = shared_->console;
          shownConsole = shared_->consoleSerial;
          consoleChanged = true;
        }
        if (shared_->holdAsked && !holding_) {
          holding_ = true;
          shared_->holding = true;
          shared_->changed.notify_all();
        }
        quit = shared_->quit;
      }
      if (quit) {
        end_ = End::kQuit;
        return Leave();
      }
      if (studied && !studied_) {
        // The closing screen is the window's to hold from now on, terminal or not.
        studied_ = true;
        window_->ShowTextScreen();
        newFrame = true;
      }
      if (view_.TakeReshow()) newFrame = true;
      if (view_.UpdateOverlay(studyChanged, *window_, *frame_, offscreen_)) consoleChanged = true;
      if (consoleChanged) {
        window_->SetConsole(console + view_.overlay());
        newFrame = true;
      }
      const int64_t phase = ShowsText() ? TextFrame(RealClock::MonotonicNs()) / 8 : -1;
      if (phase != shownPhase_) newFrame = true;
      if ((newFrame || redraw_) && RealClock::MonotonicNs() - lastPresentNs >= minGapNs) {
        if (newFrame) {
          shownPhase_ = phase;
          if (const ScreenPicture* memory = view_.Memory(*frame_, offscreen_)) {
            window_->ShowPicture(*memory);
          } else {
            window_->Show(view_.Decorated(*window_, *frame_), ShowsText() ? TextFrame(RealClock::MonotonicNs()) : 0);
          }
        } else {
          window_->Present();
        }
        newFrame = false;
        redraw_ = false;
        lastPresentNs = RealClock::MonotonicNs();
      }
    }
  }

  // How the loop ends.
  enum class End {
    kNone,
    kClosed,       // the user closed the window (or let the hold go), or another client destroyed it
    kDisplayGone,  // the Wayland compositor went away
    kQuit,         // the back end is going
  };

  // The window goes, but SDL stays up until the process ends: a wake-up pushed into SDL just
  // before may still be on its way to the display server, and closing SDL's connections
  // (SDL_Quit) would take the server's answer to the now missing window as a fatal error.
  void Leave() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->windowUp = false;
    }
    if (end_ != End::kDisplayGone) window_.reset();
    {
      std::lock_guard lock(shared_->mutex);
      if (end_ == End::kClosed) shared_->closed = true;
      if (end_ == End::kDisplayGone) shared_->displayGone = true;
      shared_->left = true;
    }
    shared_->changed.notify_all();
  }

  // Whether another client destroyed the window (XError saw it): the end of the play as a close
  // is. Asking SDL to destroy a window the server no longer has would only bring more errors; it
  // goes with the process.
  bool WindowDestroyed() {
    if (!windowDestroyed) return false;
    (void)window_.release();
    end_ = End::kClosed;
    return true;
  }

  // The loop's wait: for an event, a wake from another thread, or the timeout.
  bool WaitForEvent(SDL_Event& event, int timeoutMs) {
    if (xFd_ < 0 || shared_->wakeFd < 0) return SDL_WaitEventTimeout(&event, timeoutMs) == 1;
    // SDL reads all the X server has sent before it finds no event, so until the server
    // sends more its connection stays quiet.
    if (SDL_PollEvent(&event)) return true;
    pollfd waits[2] = {{xFd_, POLLIN, 0}, {shared_->wakeFd, POLLIN, 0}};
    if (poll(waits, 2, timeoutMs) > 0 && (waits[1].revents & POLLIN)) {
      eventfd_t count = 0;
      eventfd_read(shared_->wakeFd, &count);
    }
    return SDL_PollEvent(&event) == 1;
  }

  // Whether the window shows the text screen, whose blink it keeps up itself.
  bool ShowsText() const { return (options_.showTextScreen || studied_) && !frame_->graphics(); }

  // The 70 Hz refresh of the text screen at host time ns, from when it came up.
  int64_t TextFrame(int64_t ns) const { return (ns - textSinceNs_) * kTicksPerMs / 1'000'000 / kTicksPerVgaFrame; }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        if (window_->DisplayConnectionLost()) {
          // The Wayland compositor went away (SDL says quit then): as with a lost X server, the
          // run plays on without a picture. Nothing more is asked of SDL, whose connection is
          // gone; the window goes with the process.
          std::fprintf(stderr, "intro: the display went away; playing on without a picture\n");
          std::fflush(stderr);
          (void)window_.release();
          end_ = End::kDisplayGone;
        } else {
          // Closing the window is the end of the play, at once, wherever the run is; once the
          // run has ended it ends with the run's own code.
          end_ = End::kClosed;
        }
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
          // Any other key after the run: the closing screen has been read. (A run the viewer
          // never studied is over by then; its transport has nothing more to do.)
          end_ = End::kClosed;
        } else if (view_.Key(event.key)) {
        } else if (view_.study() && !IsModifier(key.sym) && view_.study()->transport.Facts().ended) {
          // The same for the end of a studied run, which the transport holds.
          view_.study()->transport.Release();
        }
        break;
      }
      case SDL_MOUSEMOTION:
        view_.MouseMoved(event.motion.x, event.motion.y);
        break;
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

  const WindowOptions options_;
  const std::string drivers_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<vga::Snapshot> frame_;
  int xFd_ = -1;  // SDL's connection to the X server, when that is how the window shows
  bool redraw_ = false;
  // The window holds what the run left, until a key or a close.
  bool holding_ = false;
  End end_ = End::kNone;
  // The study of the play: its keys and overlays, the changes seen, whether the run has been
  // studied.
  StudyView view_;
  uint64_t shownStudy_ = 0;
  bool studied_ = false;
  // The display memory past the visible screen, with frame_.
  Offscreen offscreen_{};
  // When the text screen came up (host nanoseconds), and the blink phase last shown.
  int64_t textSinceNs_ = 0;
  int64_t shownPhase_ = -1;
};

}  // namespace

void RunDisplay(const WindowOptions& options, const std::string& drivers, const std::shared_ptr<Shared>& shared) {
  Display(options, drivers, shared).Run();
}

}  // namespace platform::windowing
