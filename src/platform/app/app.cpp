// The intro program's host: picks the back end, wires the terminal, the signals and the clock.
#include "platform/app/app.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/clock.h"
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

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

int RunIntroApplication(void (*entry)(), const AppOptions& options) {
  IgnoreBrokenPipes();
  TerminalScreen terminal(OpenControllingTerminal());
  // The back end outlives the signal thread, which may call it until it is joined.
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
