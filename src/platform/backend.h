// What every display back end supplies: the window, the run with no display, the web page.
#pragma once

#include <functional>

#include "platform/host.h"

namespace platform {

// A back end shows the device to the user while a run plays, and decides where the run goes:
// on the calling thread, on a thread of its own beside an event loop, or inside the browser's.
// It sees the device only through a Sink of its own and vga::TakeSnapshot; the program's code
// never asks which back end runs. Each back end opens with a function that makes one (see its
// folder), failing with a reason rather than half made.
class Backend {
 public:
  virtual ~Backend() = default;

  // Called once by the host: plays entry under config (its clock, and the host's own sinks
  // such as the terminal; the back end adds its own) and returns the program's exit code.
  virtual int Play(const std::function<void()>& entry, const RunConfig& config) = 0;

  // Called from the host's signal thread when SIGTERM or SIGHUP is to end the program: the back
  // end takes its display down and may end the process itself; when it returns, the host ends
  // the process by that signal.
  virtual void EndBySignal(int /*sig*/) {}
};

}  // namespace platform
