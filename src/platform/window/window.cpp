// The mode 13h window: the frame through its DAC, scaled sharply to 4:3 inside black bars.
#include "platform/window/window.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/window/console_glyphs.h"
#include "platform/window/sdl_library.h"

namespace platform {
namespace {

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// Whether an OpenGL renderer draws on the processor after all (Mesa's llvmpipe, softpipe,
// swrast): asked of the driver, whose context the renderer has just made current.
bool DrawsInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (std::string_view(info.name).substr(0, 6) != "opengl") return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  if (!name) return false;
  const std::string_view gl(reinterpret_cast<const char*>(name));
  for (std::string_view soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (gl.find(soft) != std::string_view::npos) return true;
  }
  return false;
}

// Whether the machine has a graphics processor a renderer could use at all: the kernel's
// display devices, or NVIDIA's own. Without one, OpenGL can only be Mesa drawing in software,
// and finding that out by starting it costs a tenth of a second before the first frame.
bool HasGraphicsDevice() {
  if (access("/dev/nvidiactl", F_OK) == 0) return true;
  DIR* dri = opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, 4) == "card" || name.substr(0, 7) == "renderD") found = true;
  }
  closedir(dri);
  return found;
}

// Window pixels the software path can write: four bytes, each channel one whole byte.
bool ByteChannels(const SDL_PixelFormat* format) {
  if (format->BytesPerPixel != 4) return false;
  for (uint32_t mask : {format->Rmask, format->Gmask, format->Bmask}) {
    if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string& error) {
  int width = options.width;
  int height = options.height;
  if (width <= 0 || height <= 0) {
    // The largest whole multiple of 320x240 that leaves a margin of the desktop, at most
    // 1280x960: large enough to see every pixel, small enough not to cover everything.
    SDL_Rect usable{0, 0, 1600, 1200};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int k = std::clamp(std::min(usable.w * 9 / 10 / 320, usable.h * 9 / 10 / 240), 1, 4);
    width = 320 * k;
    height = 240 * k;
  }
  SDL_Window* sdlWindow = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!sdlWindow) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(sdlWindow, 320, 240);
  std::unique_ptr<Window> window(new Window(sdlWindow, options));
  bool started = false;
  switch (options.scaling) {
    case WindowScaling::kAuto:
      started = (HasGraphicsDevice() && window->StartRenderer(false, error)) || window->StartSoftware(error) ||
                window->StartRenderer(true, error);
      break;
    case WindowScaling::kRenderer:
      started = window->StartRenderer(true, error);
      break;
    case WindowScaling::kSoftware:
      started = window->StartSoftware(error);
      break;
  }
  if (!started) return nullptr;
  window->source_.assign(kVisibleBytes, 0);
  if (options.fullscreen) window->SetFullscreen(true);
  window->Present();
  return window;
}

Window::Window(SDL_Window* window, const WindowOptions& options)
    : window_(window), mode_(options.scale), showText_(options.showTextScreen) {}

Window::~Window() {
  if (scaled_) SDL_DestroyTexture(scaled_);
  if (picture_) SDL_DestroyTexture(picture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

bool Window::StartRenderer(bool acceptSoftware, std::string& error) {
  // Presentation waits for the host's vertical retrace, so frames never tear; the intro's
  // own timing does not depend on it.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_ && acceptSoftware) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ && !acceptSoftware && DrawsInSoftware(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    error = "the renderer draws in software";
    return false;
  }
  if (!renderer_) {
    error = SDL_GetError();
    return false;
  }
  return true;
}

bool Window::StartSoftware(std::string& error) {
  // Straight into the window's pixels (shared memory with the X server), not through a
  // renderer that SDL would otherwise put behind the window surface.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || !ByteChannels(surface->format)) {
    error = surface ? "the window's pixels are not 32-bit" : SDL_GetError();
    return false;
  }
  graphicsScaler_ = std::make_unique<SharpScaler>(kScreenWidth, kScreenHeight);
  textScaler_ = std::make_unique<SharpScaler>(kTextWidth, kTextHeight);
  return true;
}

void Window::Show(const vga::Snapshot& frame, int64_t vgaFrame) {
  if (frame.graphics()) {
    sourceWidth_ = kScreenWidth;
    sourceHeight_ = kScreenHeight;
    source_.assign(frame.pixels.begin(), frame.pixels.end());
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) colours_[i][c] = vga::LevelTo8Bit(frame.dac[static_cast<std::size_t>(3 * i + c)]);
    }
  } else if (showText_) {
    sourceWidth_ = kTextWidth;
    sourceHeight_ = kTextHeight;
    source_.resize(static_cast<std::size_t>(kTextWidth) * kTextHeight);
    DrawTextScreen(frame, kConsoleGlyphs, vgaFrame, source_.data());
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 3; ++c) colours_[i][c] = vga::LevelTo8Bit(kTextColours[i][c]);
    }
  } else {
    // The text screen is on the terminal; the window goes black.
    sourceWidth_ = kScreenWidth;
    sourceHeight_ = kScreenHeight;
    source_.assign(kVisibleBytes, 0);
    std::memset(colours_, 0, sizeof colours_);
  }
  if (renderer_) {
    if (!picture_ || pictureWidth_ != sourceWidth_) {
      if (picture_) SDL_DestroyTexture(picture_);
      picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, sourceWidth_,
                                   sourceHeight_);
      pictureWidth_ = sourceWidth_;
      if (picture_) SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
    }
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i) {
      argb[i] = 0xFF000000u | static_cast<uint32_t>(colours_[i][0]) << 16 | static_cast<uint32_t>(colours_[i][1]) << 8 |
                colours_[i][2];
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (picture_ && SDL_LockTexture(picture_, nullptr, &pixels, &pitch) == 0) {
      for (int y = 0; y < sourceHeight_; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
        const uint8_t* indices = &source_[static_cast<std::size_t>(y) * sourceWidth_];
        for (int x = 0; x < sourceWidth_; ++x) row[x] = argb[indices[x]];
      }
      SDL_UnlockTexture(picture_);
    }
  }
  Present();
}

void Window::Present() {
  if (renderer_) {
    PresentRenderer();
  } else {
    PresentSoftware();
  }
}

SDL_Texture* Window::ScaledTexture(int width, int height) {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  if (!(info.flags & SDL_RENDERER_TARGETTEXTURE)) return nullptr;
  // Shrinking from the next whole multiple up blends at most one row or column where two
  // source pixels meet; every other host pixel is one source pixel's colour exactly.
  int w = sourceWidth_ * CeilDiv(width, sourceWidth_);
  int h = sourceHeight_ * CeilDiv(height, sourceHeight_);
  if (info.max_texture_width > 0) w = std::min(w, info.max_texture_width / sourceWidth_ * sourceWidth_);
  if (info.max_texture_height > 0) h = std::min(h, info.max_texture_height / sourceHeight_ * sourceHeight_);
  if (scaled_ && w == scaledWidth_ && h == scaledHeight_) return scaled_;
  if (scaled_) SDL_DestroyTexture(scaled_);
  scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  scaledWidth_ = w;
  scaledHeight_ = h;
  if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  return scaled_;
}

void Window::PresentRenderer() {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const Area area = FitPicture(width, height, mode_, sourceWidth_, sourceHeight_);
  const SDL_Rect shown{area.x, area.y, area.width, area.height};
  // Sharp: the nearest-neighbour copy at whole multiples, then shrunk linearly; integer and
  // nearest: the picture itself, sampled at the nearest.
  SDL_Texture* scaled =
      mode_ == ScaleMode::kSharp && shown.w > 0 && shown.h > 0 ? ScaledTexture(shown.w, shown.h) : nullptr;
  bool drawn = false;
  if (scaled && picture_ && SDL_SetRenderTarget(renderer_, scaled) == 0) {
    drawn = SDL_RenderCopy(renderer_, picture_, nullptr, nullptr) == 0;
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (shown.w > 0 && shown.h > 0 && picture_) SDL_RenderCopy(renderer_, drawn ? scaled : picture_, nullptr, &shown);
  SDL_RenderPresent(renderer_);
}

void Window::PresentSoftware() {
  // The surface is made anew when the window's size changes, so it is asked for every time.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || !ByteChannels(surface->format)) return;
  const Area area = FitPicture(surface->w, surface->h, mode_, sourceWidth_, sourceHeight_);
  const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
  // Black around the picture: above, below, left and right of it.
  const SDL_Rect bars[4] = {
      SDL_Rect{0, 0, surface->w, area.y},
      SDL_Rect{0, area.y + area.height, surface->w, surface->h - area.y - area.height},
      SDL_Rect{0, area.y, area.x, area.height},
      SDL_Rect{area.x + area.width, area.y, surface->w - area.x - area.width, area.height},
  };
  SDL_FillRects(surface, bars, 4, black);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = SDL_MapRGB(surface->format, colours_[i][0], colours_[i][1], colours_[i][2]);
  SharpScaler& scaler = sourceWidth_ == kScreenWidth ? *graphicsScaler_ : *textScaler_;
  if (area.width > 0 && area.height > 0 && SDL_LockSurface(surface) == 0) {
    // Integer sizes are whole multiples, which the scaler replicates exactly.
    scaler.Resize(area.width, area.height, mode_ == ScaleMode::kNearest);
    auto* origin = static_cast<uint8_t*>(surface->pixels) + area.y * surface->pitch + area.x * 4;
    scaler.Scale(source_.data(), colours, origin, surface->pitch);
    SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurface(window_);
}

void Window::ToggleFullscreen() { SetFullscreen(!fullscreen_); }

bool Window::Unmanaged() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  const XlibLibrary* xlib = LoadXlib();
  if (!xlib) return false;
  // A window manager that follows the EWMH names its own window on the root window.
  Display* display = info.info.x11.display;
  const Atom check = xlib->XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found = xlib->XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                              &type, &format, &items, &after, &data) == Success &&
                     items > 0;
  if (data) xlib->XFree(data);
  return !found;
}

void Window::SetFullscreen(bool on) {
  if (on == fullscreen_) return;
  fullscreen_ = on;
  if (Unmanaged()) {
    // With no window manager to ask (a bare X server), fullscreen is a window without a frame
    // over the whole display, and back the window as it was.
    if (on) {
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      SDL_Rect display{0, 0, windowed_.w, windowed_.h};
      SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display);
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, display.x, display.y);
      SDL_SetWindowSize(window_, display.w, display.h);
    } else {
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
  } else {
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
  Present();
}

int Window::RefreshHz() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    return mode.refresh_rate;
  }
  return 60;
}

bool Window::DisplayConnectionLost() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  const WaylandLibrary* wayland = LoadWayland();
  return wayland && info.info.wl.display && wayland->wl_display_get_error(info.info.wl.display) != 0;
}

unsigned long Window::X11WindowId() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

int Window::X11ConnectionFd() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return -1;
  return ConnectionNumber(info.info.x11.display);
}

}  // namespace platform
