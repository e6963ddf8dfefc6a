// Finding the intro's window on an X server, for the window probe and the window benchmark.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace xwin {

// The first viewable window at or below `under` whose name is title, or 0.
inline Window FindMapped(Display* display, Window under, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) && name) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes attributes{};
    if (match && XGetWindowAttributes(display, under, &attributes) && attributes.map_state == IsViewable) return under;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = FindMapped(display, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

// Windows come and go while the tree is walked (the last run's window is torn down as the
// next one appears); a request about one that has just gone fails, and that only means it
// is not the one looked for.
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace xwin
