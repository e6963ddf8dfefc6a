// SDL2 found at run time through the dynamic linker, once.
#define INTRO_SDL_LOADER
#include "platform/window/sdl_library.h"

#include "platform/shared_library.h"

namespace platform {
namespace {

// Finds SDL2, Xlib and libwayland-client at run time and keeps their functions as tables of
// pointers. LoadSdlLibrary fills this table, which Sdl() hands out; its pointers are null until
// that load succeeds, so it must come before any call through them.
SdlLibrary library;

}  // namespace

bool LoadSdlLibrary(std::string& error) {
  static bool loaded = false;
  if (loaded) return true;
  // The name the library is installed under, whatever the version of its development files.
  SharedLibrary sdl;
  if (!sdl.Open("libSDL2-2.0.so.0")) {
    error = "cannot load SDL2: " + sdl.why();
    return false;
  }
  // Filled apart from the shared table, so a load that fails halfway leaves library untouched and
  // a later call tries again.
  SdlLibrary found;
#define INTRO_SDL_FIND(name) sdl.Find(found.name, #name);
  INTRO_SDL_FUNCTIONS(INTRO_SDL_FIND)
#undef INTRO_SDL_FIND
  if (sdl.missing()) {
    error = std::string("cannot load SDL2: libSDL2-2.0.so.0 has no ") + sdl.missing();
    return false;
  }
  library = found;
  loaded = true;
  return true;
}

const SdlLibrary& Sdl() { return library; }

const XlibLibrary* LoadXlib() {
  // The static's initialiser runs on the first call only, and its result is kept even when it is
  // nullptr, so a failed search is not repeated.
  static const XlibLibrary* loaded = []() -> const XlibLibrary* {
    SharedLibrary x11;
    if (!x11.Open("libX11.so.6")) return nullptr;
    static XlibLibrary xlib;
    x11.Find(xlib.XSetErrorHandler, "XSetErrorHandler");
    x11.Find(xlib.XSetIOErrorHandler, "XSetIOErrorHandler");
    x11.Find(xlib.XInternAtom, "XInternAtom");
    x11.Find(xlib.XGetWindowProperty, "XGetWindowProperty");
    x11.Find(xlib.XFree, "XFree");
    return x11.missing() ? nullptr : &xlib;
  }();
  return loaded;
}

const WaylandLibrary* LoadWayland() {
  static const WaylandLibrary* loaded = []() -> const WaylandLibrary* {
    SharedLibrary client;
    if (!client.Open("libwayland-client.so.0")) return nullptr;
    static WaylandLibrary wayland;
    client.Find(wayland.wl_display_get_error, "wl_display_get_error");
    return client.missing() ? nullptr : &wayland;
  }();
  return loaded;
}

}  // namespace platform
