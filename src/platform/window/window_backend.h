// The window back end: mode 13h in an SDL window on X11 or Wayland, the run beside it.
//
// Supplies: OpenWindow, a Backend that plays the run on a thread of its own while the calling
//   (main) thread runs SDL's event loop and presents each changed snapshot of the device,
//   scaled sharply to 4:3 and letterboxed in black; Alt+Enter for fullscreen, Ctrl+C and
//   Ctrl+Break as the break key, closing the window as the end of the program.
// Depends on: the core, SDL2, and Xlib for the one thing SDL leaves to it (a lost X server).
// Limits: the text screen is not shown in the window (mode 03h is black there; the host's
//   terminal shows it); presentation follows the host's refresh, at most about once a
//   refresh, never the intro's timeline; a lost Wayland compositor is not handled.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"

namespace platform {

// How the window's picture is scaled: by the renderer on the graphics processor, or by the
// processor straight into the window's pixels. A renderer that draws in software itself
// (Mesa's llvmpipe on a virtual X server) costs many times more than the direct way.
enum class WindowScaling {
  kAuto,      // the renderer where it is a graphics processor, else the processor
  kRenderer,  // always the renderer
  kSoftware,  // always the processor
};

struct WindowOptions {
  // The window's first size in pixels; 0 chooses one that fits the desktop.
  int width = 0;
  int height = 0;
  WindowScaling scaling = WindowScaling::kAuto;
  // How the process ends when the window ends it, called on the main thread and never
  // returning: exit(code) when the window is closed (255) or when the display server went away
  // and the run has since ended (the run's own code); dieBy(sig) for a terminating signal that
  // the host handed over through EndBySignal. The host restores what it holds first.
  std::function<void(int code)> exit;
  std::function<void(int sig)> dieBy;
};

// Called by the host on its main thread before the timeline starts: brings SDL's video up on
// the display server that the environment names and opens the window, showing black.
// nullptr, and the reason in error, when there is no display or no window.
std::unique_ptr<Backend> OpenWindow(const WindowOptions& options, std::string& error);

}  // namespace platform
