// The end of a process by a signal, as if nothing had caught it.
#pragma once

namespace platform {

// Called on the way out by a terminating signal that was caught (the host's watch, the tools'
// handlers): ends the process by sig, so that its parent sees the signal (a shell's 130 for
// SIGINT, 143 for SIGTERM). Safe in a signal handler, and in a process of several threads.
[[noreturn]] void DieBy(int sig);

}  // namespace platform
