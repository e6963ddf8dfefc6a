// SDL2 (and Xlib) loaded when a window is wanted, not when the program starts; the window's sources call it through
// here.
//
// Linked at start-up, SDL2 brings some fifty libraries that the dynamic linker takes
// milliseconds to load before any of the program's own code runs, and so before the program
// can take Ctrl+C for the break key. Loaded by OpenWindow instead, it comes after the signal
// watch, and a run with no display never loads it.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <string>

// Every SDL function the window uses. Each gets a pointer in SdlLibrary, and a macro of its own
// name below sends the window's calls through that pointer.
#define INTRO_SDL_FUNCTIONS(X)    \
  X(SDL_CreateRenderer)           \
  X(SDL_CreateTexture)            \
  X(SDL_CreateWindow)             \
  X(SDL_DestroyRenderer)          \
  X(SDL_DestroyTexture)           \
  X(SDL_DestroyWindow)            \
  X(SDL_FillRects)                \
  X(SDL_GL_GetProcAddress)        \
  X(SDL_GetCurrentDisplayMode)    \
  X(SDL_GetCurrentVideoDriver)    \
  X(SDL_GetDisplayBounds)         \
  X(SDL_GetDisplayUsableBounds)   \
  X(SDL_GetError)                 \
  X(SDL_GetRendererInfo)          \
  X(SDL_GetRendererOutputSize)    \
  X(SDL_GetWindowDisplayIndex)    \
  X(SDL_GetWindowFlags)           \
  X(SDL_GetWindowPosition)        \
  X(SDL_GetWindowSize)            \
  X(SDL_GetWindowSurface)         \
  X(SDL_GetWindowWMInfo)          \
  X(SDL_Init)                     \
  X(SDL_LockSurface)              \
  X(SDL_LockTexture)              \
  X(SDL_MapRGB)                   \
  X(SDL_PollEvent)                \
  X(SDL_PushEvent)                \
  X(SDL_Quit)                     \
  X(SDL_RegisterEvents)           \
  X(SDL_RenderClear)              \
  X(SDL_RenderCopy)               \
  X(SDL_RenderPresent)            \
  X(SDL_SetHint)                  \
  X(SDL_SetRenderDrawColor)       \
  X(SDL_SetRenderTarget)          \
  X(SDL_SetTextureScaleMode)      \
  X(SDL_SetWindowBordered)        \
  X(SDL_SetWindowFullscreen)      \
  X(SDL_SetWindowMinimumSize)     \
  X(SDL_SetWindowPosition)        \
  X(SDL_SetWindowSize)            \
  X(SDL_ShowCursor)               \
  X(SDL_TLSCleanup)               \
  X(SDL_UnlockSurface)            \
  X(SDL_UnlockTexture)            \
  X(SDL_UpdateTexture)            \
  X(SDL_UpdateWindowSurface)      \
  X(SDL_UpdateWindowSurfaceRects) \
  X(SDL_WaitEventTimeout)

namespace platform {

struct SdlLibrary {
#define INTRO_SDL_POINTER(name) decltype(&::name) name = nullptr;
  INTRO_SDL_FUNCTIONS(INTRO_SDL_POINTER)
#undef INTRO_SDL_POINTER
};

// Called by OpenWindow before any SDL call: loads SDL2 once and finds every function above.
// False, and the reason in error, when it is not installed or lacks one of them.
bool LoadSdlLibrary(std::string& error);

// The loaded library; only valid after LoadSdlLibrary succeeded.
const SdlLibrary& Sdl();

// The Xlib calls the window makes itself, found in the libX11 that SDL's X11 driver uses.
struct XlibLibrary {
  decltype(&::XSetErrorHandler) XSetErrorHandler = nullptr;
  decltype(&::XSetIOErrorHandler) XSetIOErrorHandler = nullptr;
  // For asking the root window whether a window manager runs.
  decltype(&::XInternAtom) XInternAtom = nullptr;
  decltype(&::XGetWindowProperty) XGetWindowProperty = nullptr;
  decltype(&::XFree) XFree = nullptr;
};

// Called once SDL's X11 driver is up: libX11 and those calls, or nullptr when it lacks them.
const XlibLibrary* LoadXlib();

// The one call of libwayland-client the window makes itself: whether the connection that SDL's
// Wayland driver holds has failed (the compositor went away). Called once that driver is up;
// nullptr when the library lacks it.
struct WaylandLibrary {
  int (*wl_display_get_error)(struct wl_display*) = nullptr;
};
const WaylandLibrary* LoadWayland();

}  // namespace platform

// The window's calls, unchanged in its sources, go through the loaded library. (A macro does
// not expand its own name again, so each names the pointer of the same name.) The loader
// itself defines INTRO_SDL_LOADER to see the plain names.
#ifndef INTRO_SDL_LOADER
#define INTRO_SDL_REDIRECT(name) ::platform::Sdl().name
#define SDL_CreateRenderer INTRO_SDL_REDIRECT(SDL_CreateRenderer)
#define SDL_CreateTexture INTRO_SDL_REDIRECT(SDL_CreateTexture)
#define SDL_CreateWindow INTRO_SDL_REDIRECT(SDL_CreateWindow)
#define SDL_DestroyRenderer INTRO_SDL_REDIRECT(SDL_DestroyRenderer)
#define SDL_DestroyTexture INTRO_SDL_REDIRECT(SDL_DestroyTexture)
#define SDL_DestroyWindow INTRO_SDL_REDIRECT(SDL_DestroyWindow)
#define SDL_FillRects INTRO_SDL_REDIRECT(SDL_FillRects)
#define SDL_GL_GetProcAddress INTRO_SDL_REDIRECT(SDL_GL_GetProcAddress)
#define SDL_GetCurrentDisplayMode INTRO_SDL_REDIRECT(SDL_GetCurrentDisplayMode)
#define SDL_GetCurrentVideoDriver INTRO_SDL_REDIRECT(SDL_GetCurrentVideoDriver)
#define SDL_GetDisplayBounds INTRO_SDL_REDIRECT(SDL_GetDisplayBounds)
#define SDL_GetDisplayUsableBounds INTRO_SDL_REDIRECT(SDL_GetDisplayUsableBounds)
#define SDL_GetError INTRO_SDL_REDIRECT(SDL_GetError)
#define SDL_GetRendererInfo INTRO_SDL_REDIRECT(SDL_GetRendererInfo)
#define SDL_GetRendererOutputSize INTRO_SDL_REDIRECT(SDL_GetRendererOutputSize)
#define SDL_GetWindowDisplayIndex INTRO_SDL_REDIRECT(SDL_GetWindowDisplayIndex)
#define SDL_GetWindowFlags INTRO_SDL_REDIRECT(SDL_GetWindowFlags)
#define SDL_GetWindowPosition INTRO_SDL_REDIRECT(SDL_GetWindowPosition)
#define SDL_GetWindowSize INTRO_SDL_REDIRECT(SDL_GetWindowSize)
#define SDL_GetWindowSurface INTRO_SDL_REDIRECT(SDL_GetWindowSurface)
#define SDL_GetWindowWMInfo INTRO_SDL_REDIRECT(SDL_GetWindowWMInfo)
#define SDL_Init INTRO_SDL_REDIRECT(SDL_Init)
#define SDL_LockSurface INTRO_SDL_REDIRECT(SDL_LockSurface)
#define SDL_LockTexture INTRO_SDL_REDIRECT(SDL_LockTexture)
#define SDL_MapRGB INTRO_SDL_REDIRECT(SDL_MapRGB)
#define SDL_PollEvent INTRO_SDL_REDIRECT(SDL_PollEvent)
#define SDL_PushEvent INTRO_SDL_REDIRECT(SDL_PushEvent)
#define SDL_Quit INTRO_SDL_REDIRECT(SDL_Quit)
#define SDL_RegisterEvents INTRO_SDL_REDIRECT(SDL_RegisterEvents)
#define SDL_RenderClear INTRO_SDL_REDIRECT(SDL_RenderClear)
#define SDL_RenderCopy INTRO_SDL_REDIRECT(SDL_RenderCopy)
#define SDL_RenderPresent INTRO_SDL_REDIRECT(SDL_RenderPresent)
#define SDL_SetHint INTRO_SDL_REDIRECT(SDL_SetHint)
#define SDL_SetRenderDrawColor INTRO_SDL_REDIRECT(SDL_SetRenderDrawColor)
#define SDL_SetRenderTarget INTRO_SDL_REDIRECT(SDL_SetRenderTarget)
#define SDL_SetTextureScaleMode INTRO_SDL_REDIRECT(SDL_SetTextureScaleMode)
#define SDL_SetWindowBordered INTRO_SDL_REDIRECT(SDL_SetWindowBordered)
#define SDL_SetWindowFullscreen INTRO_SDL_REDIRECT(SDL_SetWindowFullscreen)
#define SDL_SetWindowMinimumSize INTRO_SDL_REDIRECT(SDL_SetWindowMinimumSize)
#define SDL_SetWindowPosition INTRO_SDL_REDIRECT(SDL_SetWindowPosition)
#define SDL_SetWindowSize INTRO_SDL_REDIRECT(SDL_SetWindowSize)
#define SDL_ShowCursor INTRO_SDL_REDIRECT(SDL_ShowCursor)
#define SDL_TLSCleanup INTRO_SDL_REDIRECT(SDL_TLSCleanup)
#define SDL_UnlockSurface INTRO_SDL_REDIRECT(SDL_UnlockSurface)
#define SDL_UnlockTexture INTRO_SDL_REDIRECT(SDL_UnlockTexture)
#define SDL_UpdateTexture INTRO_SDL_REDIRECT(SDL_UpdateTexture)
#define SDL_UpdateWindowSurface INTRO_SDL_REDIRECT(SDL_UpdateWindowSurface)
#define SDL_UpdateWindowSurfaceRects INTRO_SDL_REDIRECT(SDL_UpdateWindowSurfaceRects)
#define SDL_WaitEventTimeout INTRO_SDL_REDIRECT(SDL_WaitEventTimeout)
#endif  // INTRO_SDL_LOADER
