// The intro program's host: picks the back end, wires the terminal, the signals and the clock.
#include "platform/app/app.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/descriptors.h"
#include "platform/headless/headless.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_screen.h"
#include "platform/vga.h"

namespace platform {
namespace {

// The real clock run speed times faster (intro-virtual --speed): the same absolute schedule, so a
// test can send a signal into the middle of a run that would take a hundred seconds.
class FastClock final : public Clock {
 public:
  explicit FastClock(int speed) : speed_(speed) {}
  void Advance(Ticks dt) override {
    now_ += dt;
    real_.Advance(now_ / speed_ - real_.Now());
  }
  Ticks Now() const override { return now_; }
  void Stop(int code) override { real_.Stop(code); }

 private:
  RealClock real_;
  Ticks now_ = 0;
  const int speed_;
};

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

// Before anything else of the program runs, the libraries' own start-up included, which takes
// milliseconds: descriptors 0 to 2 are made sure of, so that no file opened later becomes
// standard output or error; and the signals the host watches are blocked, so that a Ctrl+C that
// comes before the signal watch is up waits for it, which reads it as the break key, instead of
// ending the program.
void StartUp(int, char**, char**) {
  OpenStandardDescriptors();
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}
// The executable's pre-initialisers run after the dynamic linker has loaded everything and
// before any library's constructor; this library is linked into executables only.
[[maybe_unused]] __attribute__((section(".preinit_array"), used)) void (*const startUp)(int, char**, char**) = &StartUp;

// The one place that ends the process, whichever thread comes to it first, with the terminal's
// attributes reset; a second thread that comes waits for the end the first is making.
class ProcessEnd {
 public:
  explicit ProcessEnd(TerminalScreen& terminal) : terminal_(terminal) {}

  // Called on the signal thread for SIGTERM and SIGHUP, with the back end that plays, if one
  // does yet: its play is stopped, and the main thread, back from Play, ends the process by sig.
  // Should it not come back in a moment (a run held up in a write to a stopped terminal), the
  // process ends here.
  void BySignal(int sig, Backend* playing) {
    signal_.store(sig);
    if (playing) playing->Stop(128 + sig);
    std::this_thread::sleep_for(kSignalGrace);
    Die(sig);
  }

  // Called on the main thread, before Play and once it has returned: the signal that came, if
  // one did, ends the process.
  void IfSignalled() {
    if (const int sig = signal_.load()) Die(sig);
  }

  [[noreturn]] void Die(int sig) {
    ending_.lock();
    terminal_.Restore();
    DieBy(sig);
  }

  [[noreturn]] void Exit(int code) {
    ending_.lock();
    terminal_.Restore();
    std::fflush(nullptr);
    _exit(code);
  }

 private:
  static constexpr std::chrono::seconds kSignalGrace{1};
  TerminalScreen& terminal_;
  std::atomic<int> signal_{0};
  // Taken by the thread that ends the process, never given back.
  std::mutex ending_;
};

// The entry of a run that only shows the host's message: a black mode 13h screen under it.
void MessageEntry() { SetVideoMode(vga::kModeGraphics); }

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The line that says the window could not open, short enough for an 80-column terminal: the
// reason goes on a line of its own when the two would not fit on one.
void NoDisplay(const std::string& reason, bool message) {
  const char* what = message ? "no window for the message" : "no display, so no picture";
  const std::string line = std::string("intro: ") + what + " (" + reason + ")";
  if (line.size() <= 79) {
    std::fprintf(stderr, "%s\n", line.c_str());
  } else {
    std::fprintf(stderr, "intro: %s:\n  %s\n", what, reason.c_str());
  }
  std::fflush(stderr);
}

}  // namespace

int RunIntroApplication(void (*entry)(), const AppOptions& options) {
  IgnoreBrokenPipes();
  const int tty = OpenControllingTerminal();
  TerminalScreen terminal(tty, DescribeTerminal(tty));
  ProcessEnd end(terminal);
  // The back end outlives the signal thread, which may call it until it is joined. A signal
  // that came before the watch was blocked from the start and is read by it now.
  std::unique_ptr<Backend> backend;
  std::atomic<Backend*> playing{nullptr};
  SignalWatch signals([&](int sig) { end.BySignal(sig, playing.load()); });

  if (options.window) {
    WindowOptions window;
    window.view = options.view;
    // The study mode's transport paces the run on the host's time; with no time at all (a test's
    // virtual timing) there is nothing to study.
    window.study.enabled = options.timing != AppOptions::Timing::kVirtual && options.message.empty();
    window.study.hostSpeed = options.timing == AppOptions::Timing::kFast ? std::max(options.speed, 1) : 1;
    window.study.start = options.start;
    window.study.paused = options.paused;
    window.showTextScreen = !terminal.connected();
    window.message = options.message.empty() ? "" : Utf8ToCp437(options.message);
    std::string error;
    backend = OpenWindow(window, error);
    if (!backend) NoDisplay(OneLine(error), !options.message.empty());
  }
  // With a window, threads of the back end's may still wait on a display server that does not
  // answer when the play is over: the process ends without a destructor run under them.
  const bool windowed = backend != nullptr;
  if (!options.message.empty()) {
    if (!backend) {
      // Nowhere else to show it: each of its lines on standard error, after the program's name.
      std::string text = options.message;
      for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 8)
        text.replace(at, 1, "\nintro: ");
      std::fprintf(stderr, "intro: %s\n", text.c_str());
      std::fflush(stderr);
      return 1;
    }
    entry = &MessageEntry;
  }
  if (!backend) backend = OpenHeadless();
  // Published before the signal is looked at, as the signal thread sets the signal before it
  // looks for the back end: one of the two sees the other.
  playing.store(backend.get());
  end.IfSignalled();

  // The timeline starts once the window is up, so its first frames are not lost to start-up.
  std::unique_ptr<Clock> clock = MakeClock(options);
  Sink* sinks[] = {&terminal};
  RunConfig config;
  config.clock = clock.get();
  config.sinks = sinks;
  const int code = backend->Play(entry, config);
  end.IfSignalled();
  if (windowed) end.Exit(code);
  terminal.Restore();
  return code;
}

}  // namespace platform
