// The intro program's host: the terminal and signals, then the window or no display, on the real clock.
#pragma once

#include <optional>
#include <string>

#include "platform/window/window_backend.h"

namespace platform {

// How a run of the application is hosted. The intro always plays on the real clock; the test
// build (intro-virtual) changes the timing to run the program's own code faster or blind.
struct AppOptions {
  enum class Timing {
    kReal,     // the timeline on the real clock, as the program plays it
    kFast,     // the real clock run `speed` times faster
    kVirtual,  // no waiting at all; the timeline is only counted
  };
  Timing timing = Timing::kReal;
  int speed = 1;
  // Whether to try for a window at all; without one the run plays on the terminal alone.
  bool window = true;
  // How the window shows the picture (intro --window, --fullscreen, --scale).
  WindowView view;
  // Where the window's run starts, and whether paused (intro --start, --paused): the window's
  // study mode. Without a window the run plays from its start.
  std::optional<Ticks> start;
  bool paused = false;
  // A message to show instead of playing (intro --message, given by the desktop launcher when
  // it cannot set up the data folder), in UTF-8: the window shows it as it shows a runtime
  // error's, over a black picture, until a key is pressed or it is closed.
  std::string message;
};

// Called by main() on the main thread: runs entry under the runtime services, the picture in a
// window when a display server is there, the text screen on the controlling terminal (in the
// window when there is none), Ctrl+C and SIGINT as the break key. The host is the one place
// that ends the process, each way with the terminal's attributes reset: closing the window ends
// it at once with code 255; SIGTERM or SIGHUP by that signal; the end of a play in a window with
// its code, without a word more to the display server, which may no longer answer; each of them
// here, never returning. With no window it returns the program's exit code. With a message,
// entry is not run: the message is shown, and the code is 0 once it has been seen, or 1 where
// no window could show it (it then goes to standard error).
int RunIntroApplication(void (*entry)(), const AppOptions& options = {});

}  // namespace platform
