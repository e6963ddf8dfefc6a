// The window back end: SDL and the window on a display thread, each play's run on a thread of its own.
#include "platform/window/window_backend.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/transport.h"
#include "platform/vga.h"
#include "platform/window/sdl_library.h"
#include "platform/window/window.h"

namespace platform {
namespace {

struct Shared;

// One play's transport with its host time, and how it tells the window what it did. Kept by the
// play's run, by Shared and by the display thread as it gives the viewer's commands.
struct Study final : public TransportListener {
  Study(Shared& shared, int hostSpeed) : shared(shared), time(hostSpeed), transport(time) { transport.Listen(this); }
  void Shown() override {
    if (shown) shown();
  }
  void Moved() override;

  Shared& shared;
  SystemTime time;
  Transport transport;
  // Set by the run's thread for its play: the device holds a screen to publish.
  std::function<void()> shown;
};

// What the threads of the window share: the display thread (SDL and the window), the run's
// thread of each play, and the host's thread in Play. Play's thread waits on `changed`; the
// display thread is woken through WakeDisplay. Held by every thread that uses it, so a thread
// the back end leaves behind (a display thread stuck with its server) never outlives it.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // The display thread has opened the window, or could not (error says why).
  bool opened = false;
  bool failed = false;
  std::string error;
  // The run's last frame, counted by serial, and what the console wrote outside the text screen
  // (the runtime error on standard output, or the host's message), counted by consoleSerial.
  vga::Snapshot frame{};
  // The display memory past the visible screen, which some effects write, with the frame.
  std::array<uint8_t, kVideoMemorySize - kVisibleBytes> offscreen{};
  uint64_t serial = 0;
  std::string console;
  uint64_t consoleSerial = 0;
  // The study of the play in progress (or the last); its changes counted by studySerial, and
  // whether the viewer has studied the run yet.
  std::shared_ptr<Study> study;
  uint64_t studySerial = 0;
  bool studied = false;
  // The run of the play in progress has ended with runCode; true between plays.
  bool runEnded = true;
  int runCode = 0;
  // Play asks the display thread to hold what the run left for the user; it answers `holding`.
  bool holdAsked = false;
  bool holding = false;
  // The user has ended it: the window was closed or destroyed, or a key let the hold go.
  bool closed = false;
  // The display server went away; the window is gone, the run plays on without it.
  bool displayGone = false;
  // The back end is going: the display thread closes the window and leaves, saying `left`.
  bool quit = false;
  bool left = false;
  // How the display loop is woken: it runs and takes wake-ups (windowUp); one is on its way.
  bool windowUp = false;
  bool wakePending = false;
  uint32_t wakeEvent = 0;
  // On X11 the loop is woken through this descriptor instead (see WakeDisplay); -1 elsewhere.
  int wakeFd = -1;
};

// How long Play gives a run it stopped to end before it leaves it to end on its own thread:
// a run stops at its wait in progress at once, so only one held up in a read of a huge file or
// a write to a terminal stopped with Ctrl-S takes longer, and the user's end must not wait.
constexpr std::chrono::milliseconds kStopGrace{100};
// How long Play gives the display thread to take the hold of the closing screen: a display
// thread stuck in a call to a server that does not answer (a stopped X server) is passed over,
// and the play ends as if there were no window.
constexpr std::chrono::milliseconds kHoldingEndGrace{5000};
// How long the back end, as it goes, gives the display thread to close the window.
constexpr std::chrono::milliseconds kLeaveGrace{1000};

// Called with shared.mutex held.
// On X11 an event pushed into SDL's queue wakes SDL's wait by a message to the window, sent
// on the pushing thread over a second connection to the X server. Were the server gone by
// then, Xlib would call DisplayLost on the pushing thread, which could then neither go on nor
// come back. So the threads other than the display thread never speak to the X server; they
// wake the display loop through a descriptor of its own.
void WakeDisplay(Shared& shared) {
  if (!shared.windowUp || shared.wakePending) return;
  if (shared.wakeFd >= 0) {
    if (eventfd_write(shared.wakeFd, 1) == 0) shared.wakePending = true;
    return;
  }
  if (shared.wakeEvent == 0) return;
  SDL_Event event{};
  event.type = shared.wakeEvent;
  if (SDL_PushEvent(&event) == 1) shared.wakePending = true;
}

// From the run's thread or the display thread, never with shared's lock held.
void Study::Moved() {
  const bool studiedNow = transport.Facts().studied;
  std::lock_guard lock(shared.mutex);
  ++shared.studySerial;
  shared.studied = shared.studied || studiedNow;
  WakeDisplay(shared);
}

// The run's side of the window: before every wait (each Delay, each melt pass) the device
// holds what the screen shows for that whole span, so a changed frame is handed over then.
class FramePublisher final : public Sink {
 public:
  explicit FramePublisher(Shared& shared) : shared_(shared), last_(std::make_unique<vga::Snapshot>()) {}

  void TimePassing(Ticks, Ticks) override { Publish(); }

  // The device as it stands, if it changed since the last frame handed over.
  void Publish() {
    const uint8_t* past = VideoMemory + kVisibleBytes;
    const bool pastChanged = std::memcmp(offscreen_.data(), past, offscreen_.size()) != 0;
    if (!vga::TakeSnapshot(*last_) && !pastChanged && published_) return;
    published_ = true;
    std::memcpy(offscreen_.data(), past, offscreen_.size());
    std::lock_guard lock(shared_.mutex);
    shared_.frame = *last_;
    shared_.offscreen = offscreen_;
    ++shared_.serial;
    WakeDisplay(shared_);
  }

  // The runtime error's message goes to standard output, which nobody sees from a desktop menu;
  // the window shows it too, where the screen showed it.
  void StandardOutput(std::string_view text) override {
    std::lock_guard lock(shared_.mutex);
    shared_.console.append(text);
    ++shared_.consoleSerial;
    WakeDisplay(shared_);
  }

 private:
  Shared& shared_;
  std::unique_ptr<vga::Snapshot> last_;
  std::array<uint8_t, kVideoMemorySize - kVisibleBytes> offscreen_{};
  bool published_ = false;
};

// One play's run, on its own thread: kept by that thread, so a run left to end on its own
// after Play has returned still has its sinks and its config.
struct Run {
  Run(const std::function<void()>& entry, const RunConfig& config, const std::shared_ptr<Shared>& shared,
      std::shared_ptr<Study> study)
      : entry(entry),
        shared(shared),
        study(std::move(study)),
        publisher(*shared),
        sinks(config.sinks.begin(), config.sinks.end()),
        config(config) {
    sinks.push_back(&publisher);
    this->config.sinks = sinks;
  }

  void Play() {
    int code = 0;
    if (study) {
      // The end of a studied run is held in the transport: the closing screen goes up now.
      study->shown = [this] { publisher.Publish(); };
      code = study->transport.Play(entry, config);
      study->shown = nullptr;
    } else {
      code = RunProgram(entry, config);
    }
    std::lock_guard lock(shared->mutex);
    // What the run left on the screen after its last wait (the closing text) is the last frame.
    if (vga::TakeSnapshot(shared->frame)) ++shared->serial;
    shared->runEnded = true;
    shared->runCode = code;
    WakeDisplay(*shared);
    shared->changed.notify_all();
  }

  std::function<void()> entry;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<Study> study;
  FramePublisher publisher;
  std::vector<Sink*> sinks;
  RunConfig config;
};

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
      if (overlayTicking_) timeoutMs = std::min(timeoutMs, 50);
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
        study_ = shared_->study;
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
      if (reshow_) {
        newFrame = true;
        reshow_ = false;
      }
      if (UpdateOverlay(studyChanged)) consoleChanged = true;
      if (consoleChanged) {
        window_->SetConsole(console + overlay_);
        newFrame = true;
      }
      const int64_t phase = ShowsText() ? TextFrame(RealClock::MonotonicNs()) / 8 : -1;
      if (phase != shownPhase_) newFrame = true;
      if ((newFrame || redraw_) && RealClock::MonotonicNs() - lastPresentNs >= minGapNs) {
        if (newFrame) {
          shownPhase_ = phase;
          window_->Show(Decorated(), ShowsText() ? TextFrame(RealClock::MonotonicNs()) : 0);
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

  // Where the run stands, over the picture while paused or seeking and for a while after a
  // change while it plays; and with the inspect overlay, what the mouse points at. Whether the
  // text changed.
  bool UpdateOverlay(bool changed) {
    std::string text;
    overlayTicking_ = false;
    if (study_) {
      const TransportFacts facts = study_->transport.Facts();
      // A replay lands in a millisecond or two, and its landing says so: the line is drawn
      // again with the new picture then, in one presentation, rather than now and held off by
      // the presentations' spacing.
      if (facts.replaying) {
        overlayTicking_ = true;
        return false;
      }
      const int64_t now = RealClock::MonotonicNs();
      const bool playing = !facts.paused && !facts.ended;
      if (changed && playing && facts.studied) overlayUntilNs_ = now + kOverlayHoldNs;
      if (facts.paused || facts.replaying || (facts.ended && facts.studied) || now < overlayUntilNs_ || inspect_) {
        text = DescribeFacts(facts) + "\r\n";
        overlayTicking_ = playing;
      }
      if (inspect_) text += InspectLine();
    }
    if (text == overlay_) return false;
    overlay_ = text;
    return true;
  }

  // A byte of display memory as the window last had it (0 past its end).
  uint8_t MemoryByte(size_t address) const {
    if (address < kVisibleBytes) return frame_->pixels[address];
    return address < kVideoMemorySize ? offscreen_[address - kVisibleBytes] : 0;
  }

  // The swatch of the inspect overlay at a point of the picture, or -1.
  static int SwatchAt(int x, int y) {
    if (x < kSwatchX || y < kSwatchY) return -1;
    return (y - kSwatchY) / kSwatch * 16 + (x - kSwatchX) / kSwatch;
  }

  std::string InspectLine() const {
    if (!frame_->graphics()) return {};
    int x = 0;
    int y = 0;
    if (mouseX_ < 0 || !window_->PicturePoint(mouseX_, mouseY_, x, y))
      return "the DAC: point at a swatch or the picture\r\n";
    const int swatch = inspect_ == kInspectDac ? SwatchAt(x, y) : -1;
    const size_t address =
        static_cast<size_t>(y + (inspect_ == kInspectMemory ? kMemoryFirstRow : 0)) * kScreenWidth + x;
    const int index = swatch >= 0 ? swatch : MemoryByte(address);
    const uint8_t* levels = &frame_->dac[static_cast<size_t>(index) * 3];
    char line[96];
    if (swatch >= 0) {
      std::snprintf(line, sizeof line, "swatch %d: red %u green %u blue %u\r\n", index, levels[0], levels[1],
                    levels[2]);
    } else if (inspect_ == kInspectMemory) {
      std::snprintf(line, sizeof line, "A000:%04zX%s: index %d, red %u green %u blue %u\r\n", address,
                    address >= kVisibleBytes ? " (past the screen)" : "", index, levels[0], levels[1], levels[2]);
    } else {
      std::snprintf(line, sizeof line, "x %d y %d: index %d, red %u green %u blue %u\r\n", x, y, index, levels[0],
                    levels[1], levels[2]);
    }
    return line;
  }

  // The frame as the window shows it: with the inspect overlay, the DAC's 256 entries as swatches
  // in the bottom right corner (each its own index, so in its own colour), and every pixel of the
  // swatch the mouse points at lit, the rest dimmed to a quarter.
  //   The second press shows display memory instead, all of it but its first five rows (which
  // the picture shows), 320 bytes a row, so that its last rows are the 1,536 bytes past the
  // visible screen; there the swatches, which would hide some of them, are left out.
  const vga::Snapshot& Decorated() {
    if (!inspect_ || !frame_->graphics()) return *frame_;
    *decorated_ = *frame_;
    if (inspect_ == kInspectMemory) {
      for (size_t i = 0; i < kVisibleBytes; ++i) decorated_->pixels[i] = MemoryByte(i + kMemoryFirstRow * kScreenWidth);
      return *decorated_;
    }
    // The grid between the swatches in the darkest entry and a frame round them in the lightest,
    // so the swatches stand out from the picture whatever the DAC holds.
    int darkest = 0;
    int lightest = 0;
    const auto brightness = [&](int i) {
      const uint8_t* c = &frame_->dac[static_cast<size_t>(i) * 3];
      return c[0] * 3 + c[1] * 6 + c[2];
    };
    for (int i = 1; i < 256; ++i) {
      if (brightness(i) < brightness(darkest)) darkest = i;
      if (brightness(i) > brightness(lightest)) lightest = i;
    }
    uint8_t* pixels = decorated_->pixels.data();
    std::memset(pixels + static_cast<size_t>(kSwatchY - 1) * kScreenWidth + kSwatchX - 1, lightest, 16 * kSwatch + 1);
    for (int y = kSwatchY; y < kScreenHeight; ++y)
      pixels[static_cast<size_t>(y) * kScreenWidth + kSwatchX - 1] = lightest;
    for (int i = 0; i < 256; ++i) {
      const int left = kSwatchX + i % 16 * kSwatch;
      const int top = kSwatchY + i / 16 * kSwatch;
      for (int y = top; y < top + kSwatch; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * kScreenWidth + left;
        const bool grid = y == top + kSwatch - 1;
        std::memset(row, grid ? darkest : i, kSwatch);
        row[kSwatch - 1] = static_cast<uint8_t>(darkest);
      }
    }
    int x = 0;
    int y = 0;
    if (mouseX_ >= 0 && window_->PicturePoint(mouseX_, mouseY_, x, y)) {
      if (const int lit = SwatchAt(x, y); lit >= 0 && inspect_ == kInspectDac) {
        for (int i = 0; i < 256; ++i) {
          if (i == lit) continue;
          for (int c = 0; c < 3; ++c) decorated_->dac[static_cast<size_t>(i) * 3 + c] /= 4;
        }
      }
    }
    return *decorated_;
  }

  // The viewer's keys over the transport; whether key was one.
  bool StudyKey(const SDL_KeyboardEvent& event) {
    if (!study_) return false;
    const SDL_Keysym& key = event.keysym;
    if (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
    Transport& transport = study_->transport;
    const Ticks arrow = (key.mod & KMOD_SHIFT ? 10 : 1) * kTicksPerSecond;
    switch (key.sym) {
      case SDLK_SPACE:
        if (!event.repeat) transport.TogglePause();
        return true;
      case SDLK_LEFT:
        transport.SeekBy(-arrow);
        return true;
      case SDLK_RIGHT:
        transport.SeekBy(arrow);
        return true;
      case SDLK_HOME:
        transport.SeekTo(0);
        return true;
      case SDLK_END:
        transport.SeekToEnd();
        return true;
      case SDLK_PERIOD:
        transport.StepFrame(+1);
        return true;
      case SDLK_COMMA:
        transport.StepFrame(-1);
        return true;
      case SDLK_RIGHTBRACKET:
        transport.StepDelay(+1);
        return true;
      case SDLK_LEFTBRACKET:
        transport.StepDelay(-1);
        return true;
      case SDLK_MINUS:
      case SDLK_KP_MINUS:
        transport.StepSpeed(-1);
        return true;
      case SDLK_PLUS:
      case SDLK_EQUALS:
      case SDLK_KP_PLUS:
        transport.StepSpeed(+1);
        return true;
      case SDLK_i:
        if (!event.repeat) {
          inspect_ = (inspect_ + 1) % 3;
          reshow_ = true;
        }
        return true;
      default:
        return false;
    }
  }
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
        } else if (StudyKey(event.key)) {
        } else if (study_ && !IsModifier(key.sym) && study_->transport.Facts().ended) {
          // The same for the end of a studied run, which the transport holds.
          study_->transport.Release();
        }
        break;
      }
      case SDL_MOUSEMOTION:
        mouseX_ = event.motion.x;
        mouseY_ = event.motion.y;
        if (inspect_) reshow_ = true;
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
  // The study of the play: the transport, the changes seen, whether the run has been studied.
  std::shared_ptr<Study> study_;
  uint64_t shownStudy_ = 0;
  bool studied_ = false;
  // The facts line and the inspect overlay's: what is drawn over the picture, whether it must
  // be drawn again soon (the time moves, or the line is to go), and until when it stays.
  static constexpr int64_t kOverlayHoldNs = 2'000'000'000;
  std::string overlay_;
  bool overlayTicking_ = false;
  int64_t overlayUntilNs_ = 0;
  // 0: off; kInspectDac: the swatches over the picture; kInspectMemory: over display memory.
  int inspect_ = 0;
  static constexpr int kInspectDac = 1;
  static constexpr int kInspectMemory = 2;
  // The first row of display memory that the memory view shows: rows 5 to 204 of 320 bytes
  // reach past the visible 200 rows to the end of the 64 KB (the last row is 256 bytes).
  static constexpr int kMemoryFirstRow = 5;
  std::array<uint8_t, kVideoMemorySize - kVisibleBytes> offscreen_{};
  bool reshow_ = false;
  int mouseX_ = -1;
  int mouseY_ = -1;
  static constexpr int kSwatch = 6;
  static constexpr int kSwatchX = kScreenWidth - 16 * kSwatch;
  static constexpr int kSwatchY = kScreenHeight - 16 * kSwatch;
  static_assert(kSwatchX > 0 && kSwatchY > 0, "room for the frame round the swatches");
  std::unique_ptr<vga::Snapshot> decorated_ = std::make_unique<vga::Snapshot>();
  // When the text screen came up (host nanoseconds), and the blink phase last shown.
  int64_t textSinceNs_ = 0;
  int64_t shownPhase_ = -1;
};

class WindowBackend final : public Backend {
 public:
  explicit WindowBackend(const WindowOptions& options)
      : holds_(options.showTextScreen || !options.message.empty()),
        study_(options.study),
        shared_(std::make_shared<Shared>()) {}

  // As it goes, the window is closed; a display thread that does not manage that in a moment
  // (its server does not answer) is left to the process's end, with what it keeps.
  ~WindowBackend() override {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return shared_->runEnded; });
    if (run_.joinable()) {
      lock.unlock();
      run_.join();
      lock.lock();
    }
    shared_->quit = true;
    WakeDisplay(*shared_);
    shared_->changed.wait_for(lock, kLeaveGrace, [this] { return shared_->left; });
  }

  // Called by OpenWindow: the display thread, up with its window, or false and why not. The
  // thread is never joined, since one that met a lost X server never comes back: the back end
  // knows it by what it says in shared_, which it keeps.
  bool Start(const WindowOptions& options, const std::string& drivers, std::string& error) {
    auto display = std::make_shared<Display>(options, drivers, shared_);
    std::thread([display] { display->Run(); }).detach();
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return shared_->opened || shared_->failed; });
    if (shared_->opened) return true;
    error = shared_->error;
    return false;
  }

  int Play(const std::function<void()>& entry, const RunConfig& config) override {
    // One run at a time: one that the last play left to end on its own ends first.
    {
      std::unique_lock lock(shared_->mutex);
      shared_->changed.wait(lock, [this] { return shared_->runEnded; });
    }
    if (run_.joinable()) run_.join();
    // Each play its own transport, started where the viewer asked: the run's clock from now on.
    std::shared_ptr<Study> study;
    if (study_.enabled) {
      {
        std::lock_guard lock(shared_->mutex);
        shared_->studied = false;
      }
      study = std::make_shared<Study>(*shared_, study_.hostSpeed);
      if (study_.paused) study->transport.Pause();
      if (study_.start) study->transport.SeekTo(*study_.start);
    }
    Clock& clock = study ? study->transport : *config.clock;
    if (const std::optional<int> first = stop_.Begin(&clock)) return *first;
    std::unique_lock lock(shared_->mutex);
    if (shared_->closed) {
      // The window was closed before the play began: the end of the program, as during it.
      stop_.End();
      return 255;
    }
    shared_->runEnded = false;
    shared_->holdAsked = false;
    shared_->holding = false;
    shared_->study = study;
    auto run = std::make_shared<Run>(entry, config, shared_, study);
    run_ = std::thread([run] { run->Play(); });
    const int code = Await(lock, clock, study.get());
    stop_.End();
    return code;
  }

  void Stop(int code) override {
    stop_.Stop(code);
    // Under the lock, so that Play, about to wait, sees the stop rather than missing its wake-up.
    { std::lock_guard lock(shared_->mutex); }
    shared_->changed.notify_all();
  }

 private:
  // Play's thread, with shared_->mutex held: waits for the end of the play and returns its code.
  int Await(std::unique_lock<std::mutex>& lock, Clock& clock, Study* study) {
    Shared& shared = *shared_;
    shared.changed.wait(lock, [&] { return shared.runEnded || shared.closed || stop_.asked(); });
    if (!shared.runEnded && shared.closed && !stop_.asked() && study && study->transport.Facts().ended) {
      // Closing the window over a studied run's held end lets the end go: the play ends with the
      // run's own code, and the terminal gets the closing message as the process ends.
      study->transport.Release();
      shared.changed.wait(lock, [&] { return shared.runEnded || stop_.asked(); });
    }
    if (!shared.runEnded) {
      // The user, or the host through Stop, ends the play before the run's end: the run stops
      // at its wait in progress.
      const std::optional<int> asked = stop_.asked();
      const int code = asked ? *asked : 255;
      clock.Stop(code);
      if (shared.changed.wait_for(lock, kStopGrace, [&] { return shared.runEnded; })) {
        lock.unlock();
        run_.join();
      } else {
        // Held up in a read or a write: it ends on its own thread, which the next play waits for.
        run_.detach();
      }
      return code;
    }
    const int code = shared.runCode;
    lock.unlock();
    run_.join();
    lock.lock();
    // A studied run was held at its end by the transport until the viewer let it go.
    if (!holds_ || shared.studied || shared.closed || shared.displayGone || stop_.asked()) {
      return stop_.asked().value_or(code);
    }
    // With no terminal, the closing screen (or the runtime error's message) is the window's to
    // show, as is a message the host was given: it stays until the window is closed or a key is
    // pressed, and the play ends with the run's code.
    shared.holdAsked = true;
    WakeDisplay(shared);
    const auto answered = [&] { return shared.closed || shared.displayGone || stop_.asked(); };
    if (!shared.changed.wait_for(lock, kHoldingEndGrace, [&] { return shared.holding || answered(); })) return code;
    shared.changed.wait(lock, answered);
    return stop_.asked().value_or(code);
  }

  const bool holds_;
  const WindowStudy study_;
  std::shared_ptr<Shared> shared_;
  PlayStop stop_;
  std::thread run_;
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
  auto backend = std::make_unique<WindowBackend>(options);
  if (!backend->Start(options, drivers, error)) return nullptr;
  return backend;
}

}  // namespace platform
