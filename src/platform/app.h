// The intro program's host: window or no display, real clock, terminal, signals.
#pragma once

namespace platform {

// Called by the intro's main(): runs entry on the real clock, shown in a window when a
// display server is there, the text screen on the controlling terminal. Returns the exit code.
int RunIntroApplication(void (*entry)());

}  // namespace platform
