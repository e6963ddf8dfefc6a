// The intro program's host: picks the back end, wires the terminal, the signals and the clock.
#include "platform/app/app.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/descriptors.h"
#include "platform/headless/headless.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_screen.h"

namespace platform {
namespace {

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

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

int RunIntroApplication(void (*entry)(), const AppOptions& options) {
  IgnoreBrokenPipes();
  const int tty = OpenControllingTerminal();
  TerminalScreen terminal(tty, DescribeTerminal(tty));
  // The back end outlives the signal thread, which may call it until it is joined. A signal
  // that came before the watch was blocked from the start and is read by it now.
  std::unique_ptr<Backend> backend;
  std::atomic<Backend*> shown{nullptr};
  SignalWatch signals([&](int sig) {
    if (Backend* b = shown.load()) b->EndBySignal(sig);
    terminal.Restore();
    DieBy(sig);
  });

  if (options.window) {
    WindowOptions window;
    window.width = options.windowWidth;
    window.height = options.windowHeight;
    window.scaling = options.scaling;
    window.fullscreen = options.fullscreen;
    window.scale = options.scale;
    window.showTextScreen = !terminal.connected();
    window.exit = [&terminal](int code) {
      terminal.Restore();
      _exit(code);
    };
    window.dieBy = [&terminal](int sig) {
      terminal.Restore();
      DieBy(sig);
    };
    std::string error;
    backend = OpenWindow(window, error);
    if (!backend) {
      std::fprintf(stderr, "intro: no display (%s); playing on without a picture\n", OneLine(error).c_str());
      std::fflush(stderr);
    }
  }
  if (!backend) backend = OpenHeadless();
  shown.store(backend.get());

  // The timeline starts once the window is up, so its first frames are not lost to start-up.
  std::unique_ptr<Clock> clock = MakeClock(options);
  Sink* sinks[] = {&terminal};
  RunConfig config;
  config.clock = clock.get();
  config.sinks = sinks;
  const int code = backend->Play(entry, config);
  terminal.Restore();
  return code;
}

}  // namespace platform
