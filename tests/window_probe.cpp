// window-probe: finds, resizes, closes and destroys the intro's window on an X server, and checks a grab
// of it (window_grab.cpp) against the window test's picture or a shot.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/sharp_scaler.h"
#include "window_grab.h"
#include "x_windows.h"

namespace {

using grab::Fail;

// Runs one command per process, picked by the first argument and the argument count. Commands on a
// live window go through XMain, which connects to the X server, finds the window by title, acts on
// it and waits for the server before disconnecting. Checks of a grab need no X connection and go
// straight to the grab functions, whose result becomes the exit status. That status is 0 for
// success, 1 for a failure reported by Fail, and 2 when the arguments fit no command.
constexpr const char* kUsage =
    "usage: window-probe find TITLE TIMEOUT_MS   print the mapped window's X Y WIDTH HEIGHT\n"
    "       window-probe gone TITLE TIMEOUT_MS   wait until no window has that name\n"
    "       window-probe resize TITLE W H         ask the X server to resize it\n"
    "       window-probe close TITLE              ask it to close, as a window manager does\n"
    "       window-probe destroy TITLE            destroy it from this client, as a window\n"
    "                                             manager's kill or xdotool windowclose does\n"
    "       window-probe key TITLE MOD KEY        send it KEY (an X keysym name) with MOD held\n"
    "                                             (Control_L, Alt_L, ..., or none)\n"
    "       window-probe check PNG PHASE [WAY]    check a grab of it against the test picture,\n"
    "                                             scaled sharp (the default), integer or nearest\n"
    "       window-probe text PNG SHOT ROW COL [sharp]\n"
    "                                             check a grab of the text screen at whole multiples\n"
    "                                             (or, cell by cell, scaled sharply) against a raw shot\n"
    "                                             of it, the cursor at ROW, COL aside\n"
    "       window-probe message PNG TEXTFILE      check a grab of a black picture under the console's\n"
    "                                             rows against TEXTFILE's text (as standard output\n"
    "                                             had it) in the console font, dot by dot\n"
    "       window-probe same PNG SHOT [ROW COL]   check a grab at whole multiples (--scale integer)\n"
    "                                             against a raw shot, picture or text screen, but for\n"
    "                                             its top row of text (the study mode's facts line)\n"
    "                                             and the text screen's cursor at ROW, COL\n"
    "       window-probe whole PNG SHOT             the same, the top row too\n";

// ---- X server side ----

using xwin::FindMapped;
using xwin::IgnoreXError;

// Searches first and looks at the clock afterwards, so even a timeout of 0 gets one full search.
// Returns 0, which is no window's id, once the time is up.
Window WaitForWindow(Display* display, const char* title, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Window w = FindMapped(display, DefaultRootWindow(display), title)) return w;
    if (std::chrono::steady_clock::now() > until) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A loaded machine's X server may turn a connection away while it is busy with others (its
// listening queue full), so the probe asks again for a while before it gives up.
Display* OpenDisplay() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    if (Display* display = XOpenDisplay(nullptr)) return display;
    if (std::chrono::steady_clock::now() > until) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Reads argv[3] and argv[4] without checking them, so main must have matched the argument count to
// the command first. A command that no branch names ends in the last one, which is close.
int XMain(char** argv) {
  const std::string command = argv[1];
  const char* title = argv[2];
  Display* display = OpenDisplay();
  if (!display) return Fail("cannot open the X display");
  // Xlib's default handler ends the process on a protocol error, and a window can vanish between
  // the search and a request that names it.
  XSetErrorHandler(&IgnoreXError);
  // Handled before the common wait below, which treats a missing window as failure, while here it
  // is the success. A title that has no window at the start succeeds at once.
  if (command == "gone") {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
    while (FindMapped(display, DefaultRootWindow(display), title)) {
      if (std::chrono::steady_clock::now() > until) return Fail(std::string("the window '") + title + "' stays");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(display);
    return 0;
  }
  const int timeoutMs = command == "find" ? std::atoi(argv[3]) : 2000;
  Window window = WaitForWindow(display, title, timeoutMs);
  if (!window) return Fail(std::string("no window named '") + title + "' appeared");
  if (command == "find") {
    // SDL may replace the window it showed first (for a renderer that needs one of its own
    // kind): one that is gone by the time it is asked about is looked for again.
    XWindowAttributes attributes{};
    // XGetWindowAttributes returns zero for a window that no longer exists. Each new search gets
    // the whole timeout again, so the total wait can exceed TIMEOUT_MS.
    while (!XGetWindowAttributes(display, window, &attributes)) {
      window = WaitForWindow(display, title, timeoutMs);
      if (!window) return Fail(std::string("no window named '") + title + "' stayed");
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // The position in attributes is relative to the parent, which may be a window manager's frame.
    // Translating the window's own origin to the root gives its place on the screen.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    std::printf("%d %d %d %d\n", x, y, attributes.width, attributes.height);
  } else if (command == "resize") {
    XResizeWindow(display, window, static_cast<unsigned>(std::atoi(argv[3])),
                  static_cast<unsigned>(std::atoi(argv[4])));
  } else if (command == "key") {
    // The modifier goes down first as its own key, since clients track modifiers from the
    // key events rather than from each event's state.
    const bool plain = std::string(argv[3]) == "none";
    const KeySym modifier = plain ? NoSymbol : XStringToKeysym(argv[3]);
    const KeySym key = XStringToKeysym(argv[4]);
    // Both names are checked before anything is sent, so a bad KEY can't leave the modifier
    // pressed. NoSymbol is accepted for the modifier only when MOD is none.
    if ((!plain && modifier == NoSymbol) || key == NoSymbol) return Fail("unknown key name");
    const unsigned mask = plain ? 0 : modifier == XK_Control_L || modifier == XK_Control_R ? ControlMask : Mod1Mask;
    auto send = [&](KeySym sym, int type, unsigned state) {
      XEvent event{};
      event.xkey.type = type;
      event.xkey.display = display;
      event.xkey.window = window;
      event.xkey.root = DefaultRootWindow(display);
      // Key events carry keycodes, so the keysym is turned back into a key of the server's current
      // keyboard mapping.
      event.xkey.keycode = XKeysymToKeycode(display, sym);
      event.xkey.state = state;
      event.xkey.same_screen = True;
      event.xkey.time = CurrentTime;
      XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    };
    // An X event's state holds the modifiers as they were just before it. For Alt_L and F4 the
    // states are 0 for Alt_L down, then Mod1Mask for F4 down, F4 up and Alt_L up.
    if (!plain) send(modifier, KeyPress, 0);
    send(key, KeyPress, mask);
    send(key, KeyRelease, mask);
    if (!plain) send(modifier, KeyRelease, mask);
  } else if (command == "destroy") {
    XDestroyWindow(display, window);
  } else {
    // What a window manager sends when the user clicks the close button.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means the data is passed as longs in data.l, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    XSendEvent(display, window, False, NoEventMask, &event);
  }
  // Waits until the server has processed the requests, so their errors arrive while the handler is
  // in place. It does not wait for the window's own client to react.
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  // Counts must match exactly, the program's name included: resize TITLE W H makes 5. One argument
  // too many leads to the usage text.
  if ((command == "find" && argc == 4) || (command == "gone" && argc == 4) || (command == "resize" && argc == 5) ||
      (command == "close" && argc == 3) || (command == "destroy" && argc == 3) || (command == "key" && argc == 5)) {
    return XMain(argv);
  }
  if (command == "text" && (argc == 6 || argc == 7)) {
    const bool sharp = argc == 7 && std::string(argv[6]) == "sharp";
    return grab::TextMain(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                          sharp ? platform::ScaleMode::kSharp : platform::ScaleMode::kInteger);
  }
  if (command == "message" && argc == 4) return grab::MessageMain(argv[2], argv[3]);
  // Row and column -1 match no cell, so nothing is left out of the comparison.
  if (command == "whole" && argc == 4) return grab::SameMain(argv[2], argv[3], -1, -1, true);
  if (command == "same" && (argc == 4 || argc == 6)) {
    return grab::SameMain(argv[2], argv[3], argc == 6 ? std::atoi(argv[4]) : -1, argc == 6 ? std::atoi(argv[5]) : -1);
  }
  if (command == "check" && (argc == 4 || argc == 5)) {
    const std::string mode = argc == 5 ? argv[4] : "sharp";
    // Any word other than integer or nearest selects sharp.
    return grab::CheckMain(argv[2], std::atoi(argv[3]),
                           mode == "integer"   ? platform::ScaleMode::kInteger
                           : mode == "nearest" ? platform::ScaleMode::kNearest
                                               : platform::ScaleMode::kSharp);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
