// The no-display back end: the run plays with no picture at all, on the calling thread.
//
// Supplies: OpenHeadless, a Backend that shows nothing; what the user sees is whatever the
//   host's own sinks show (the terminal's text screen).
// Depends on: the core only.
// Limits: the graphics of mode 13h are not shown anywhere; the timeline, the runtime error
//   and the exit code are exactly those of a run in a window.
#pragma once

#include <memory>

#include "platform/backend.h"

namespace platform {

// Called by the host when there is no display server, or no window could be opened on it.
std::unique_ptr<Backend> OpenHeadless();

}  // namespace platform
