// The window back end: mode 13h in an SDL window on X11 or Wayland, the run beside it.
//
// Supplies: OpenWindow, a Backend whose window lives on a display thread of its own, which runs
//   SDL's event loop and presents each changed snapshot of the device, scaled to 4:3 (sharply,
//   by whole multiples, or nearest) and letterboxed in black; each Play runs the program on a
//   thread of its own and returns its exit code; Alt+Enter for fullscreen and Esc out of it,
//   Ctrl+C and Ctrl+Break as the break key, closing the window as the end of the play (255);
//   the closing text screen too when there is no terminal, and what the run writes to standard
//   output (its runtime error) over the top of the picture, as the screen showed it; the study
//   mode's keys over a Transport (Space, the arrows, Home, End, `.` `,` `]` `[` `-` `+`, `I`),
//   where the run stands drawn over the picture in the console font, the DAC's swatches and
//   all of display memory through the DAC (the 1,536 bytes past the visible screen too).
// Depends on: the core, SDL2 and Xlib, both loaded when the window opens (sdl_library.h), Xlib
//   for what SDL leaves to it (a lost X server, the window destroyed by another client).
// Limits: with a terminal the text screen is shown there, and mode 03h is black in the
//   window, until the viewer studies the run (then the window shows it too); on the text
//   screen the inspect overlay shows only the facts line, and over the memory view, as over the
//   picture, its two lines hide the top rows while they show;
//   with a terminal the window closes at a runtime error, whose message is on it;
//   presentation follows the host's refresh, at most about once a refresh, never the
//   intro's timeline. A display thread that met a lost X server, or waits on one that does not
//   answer, is left where it is: the host ends the process without taking the window down.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/host.h"
#include "platform/sharp_scaler.h"

namespace platform {

// How the window's picture is scaled: by the renderer on the graphics processor, or by the
// processor straight into the window's pixels. A renderer that draws in software itself
// (Mesa's llvmpipe on a virtual X server) costs many times more than the direct way.
enum class WindowScaling {
  kAuto,      // the renderer where it is a graphics processor, else the processor
  kRenderer,  // always the renderer
  kSoftware,  // always the processor
};

// How the window shows the picture: the viewer's choices (intro's command line), presentation
// only, never the timeline.
struct WindowView {
  // The window's first size in pixels; 0 chooses one that fits the desktop. A size larger than
  // the desktop's usable area is shrunk to fit it, its shape kept, with a line on standard error.
  int width = 0;
  int height = 0;
  // Fullscreen from the start, on the desktop's own mode.
  bool fullscreen = false;
  ScaleMode scale = ScaleMode::kSharp;
  WindowScaling scaling = WindowScaling::kAuto;
};

// The study mode: the run plays through a transport (platform/transport.h) that the keys drive.
struct WindowStudy {
  // Off, the run plays on the host's clock alone, with none of the keys (a test's virtual time).
  bool enabled = true;
  // Where the run starts (intro --start), and whether it starts paused (intro --paused); either
  // counts as the viewer's study, so the run's end is held in the window.
  std::optional<Ticks> start;
  bool paused = false;
  // The host's time this many times faster (a test's fast timing).
  int hostSpeed = 1;
};

struct WindowOptions {
  WindowView view;
  WindowStudy study;
  // The host has no terminal to show the text screen on (the program was started from a
  // desktop menu): the window shows it, in the VGA console font, and once the run has ended
  // holds the closing screen (or the picture under a runtime error's message) until the window
  // is closed or a key is pressed.
  bool showTextScreen = false;
  // Code page 437 text, lines ended by CR LF, shown over the top of the picture from the start
  // as the runtime error's message is, and held after the run as the closing screen is: how the
  // host shows a message of its own (intro --message) without a word on standard output.
  std::string message;
};

// Called by the host on its main thread before the timeline starts: starts the display thread,
// which brings SDL's video up on the display server that the environment names and opens the
// window, showing black. nullptr, and the reason in error, when there is no display or no window.
std::unique_ptr<Backend> OpenWindow(const WindowOptions& options, std::string& error);

}  // namespace platform
