// The window back end: mode 13h in an SDL window on X11 or Wayland, the run beside it.
//
// Supplies: OpenWindow, a Backend that plays the run on a thread of its own while the calling
//   (main) thread runs SDL's event loop and presents each changed snapshot of the device,
//   scaled sharply to 4:3 and letterboxed in black; Alt+Enter for fullscreen, Ctrl+C and
//   Ctrl+Break as the break key, closing the window as the end of the program. Its Play never
//   returns: the process ends through WindowOptions once the run is over.
// Depends on: the core, SDL2 and Xlib, both loaded when the window opens (sdl_library.h), Xlib
//   for what SDL leaves to it (a lost X server, the window destroyed by another client).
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
  // How the process ends, for the window ends it every time, never returning: exit(code) when
  // the window is closed or destroyed (255) and when the run has ended (the run's own code),
  // with the display server there, gone away or not answering; dieBy(sig) for a terminating
  // signal that the host handed over through EndBySignal. Called on the main thread, or on the
  // run's or an X error's thread when the main thread is stuck or cannot be waited for. The host
  // restores what it holds first.
  std::function<void(int code)> exit;
  std::function<void(int sig)> dieBy;
};

// Called by the host on its main thread before the timeline starts: brings SDL's video up on
// the display server that the environment names and opens the window, showing black.
// nullptr, and the reason in error, when there is no display or no window.
std::unique_ptr<Backend> OpenWindow(const WindowOptions& options, std::string& error);

}  // namespace platform
