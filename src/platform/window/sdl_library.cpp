// SDL2 found at run time through the dynamic linker, once.
#define INTRO_SDL_LOADER
#include "platform/window/sdl_library.h"

#include <dlfcn.h>

namespace platform {
namespace {

SdlLibrary library;

}  // namespace

bool LoadSdlLibrary(std::string& error) {
  static bool loaded = false;
  if (loaded) return true;
  // The name the library is installed under, whatever the version of its development files.
  void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = std::string("cannot load SDL2: ") + (why ? why : "libSDL2-2.0.so.0 not found");
    return false;
  }
  SdlLibrary found;
  bool complete = true;
#define INTRO_SDL_FIND(name)                                                   \
  found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, #name));   \
  if (!found.name && complete) {                                               \
    complete = false;                                                          \
    error = std::string("cannot load SDL2: libSDL2-2.0.so.0 has no ") + #name; \
  }
  INTRO_SDL_FUNCTIONS(INTRO_SDL_FIND)
#undef INTRO_SDL_FIND
  // The library stays loaded for the life of the process, as a linked one would.
  if (!complete) return false;
  library = found;
  loaded = true;
  return true;
}

const SdlLibrary& Sdl() { return library; }

const XlibLibrary* LoadXlib() {
  static const XlibLibrary* loaded = []() -> const XlibLibrary* {
    void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static XlibLibrary xlib;
    xlib.XSetErrorHandler = reinterpret_cast<decltype(xlib.XSetErrorHandler)>(dlsym(handle, "XSetErrorHandler"));
    xlib.XSetIOErrorHandler = reinterpret_cast<decltype(xlib.XSetIOErrorHandler)>(dlsym(handle, "XSetIOErrorHandler"));
    xlib.XInternAtom = reinterpret_cast<decltype(xlib.XInternAtom)>(dlsym(handle, "XInternAtom"));
    xlib.XGetWindowProperty = reinterpret_cast<decltype(xlib.XGetWindowProperty)>(dlsym(handle, "XGetWindowProperty"));
    xlib.XFree = reinterpret_cast<decltype(xlib.XFree)>(dlsym(handle, "XFree"));
    return xlib.XSetErrorHandler && xlib.XSetIOErrorHandler && xlib.XInternAtom && xlib.XGetWindowProperty && xlib.XFree
               ? &xlib
               : nullptr;
  }();
  return loaded;
}

const WaylandLibrary* LoadWayland() {
  static const WaylandLibrary* loaded = []() -> const WaylandLibrary* {
    void* handle = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static WaylandLibrary wayland;
    wayland.wl_display_get_error =
        reinterpret_cast<decltype(wayland.wl_display_get_error)>(dlsym(handle, "wl_display_get_error"));
    return wayland.wl_display_get_error ? &wayland : nullptr;
  }();
  return loaded;
}

}  // namespace platform
