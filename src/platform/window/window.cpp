// The mode 13h window: the frame through its DAC, scaled sharply to 4:3 inside black bars.
#include "platform/window/window.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

// The window's first size: the one asked for, shrunk to the usable desktop (its shape kept) where
// it is larger, with a line that says so; or, asked for none, the largest whole multiple of
// 320x240 that leaves a margin of the desktop, at most 1280x960: large enough to see every
// pixel, small enough not to cover everything.
void FirstSize(const WindowView& asked, int& width, int& height) {
  SDL_Rect usable{0, 0, 0, 0};
  const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
  if (asked.width <= 0 || asked.height <= 0) {
    if (!known) usable = SDL_Rect{0, 0, 1600, 1200};
    const int k = std::clamp(std::min(usable.w * 9 / 10 / 320, usable.h * 9 / 10 / 240), 1, 4);
    width = 320 * k;
    height = 240 * k;
    return;
  }
  width = asked.width;
  height = asked.height;
  if (!known || (width <= usable.w && height <= usable.h)) return;
  // A window larger than the desktop stands mostly off it, and its pixels alone take
  // width * height * 4 bytes (1 GB at 16384x16384).
  const double shrink = std::min(static_cast<double>(usable.w) / width, static_cast<double>(usable.h) / height);
  width = std::max(320, static_cast<int>(width * shrink));
  height = std::max(240, static_cast<int>(height * shrink));
  std::fprintf(stderr, "intro: the window opens at %dx%d, not %dx%d: the desktop has room for %dx%d\n", width, height,
               asked.width, asked.height, usable.w, usable.h);
  std::fflush(stderr);
}

// Code page 437 text as the console writes it (CR to the row's start, LF down a row, a line
// wrapped at column 80) into the cells of a text screen, light grey on black; the rows it
// reached, none for text without a character.
int ConsoleCells(std::string_view text, vga::Snapshot& screen) {
  for (vga::TextCell& cell : screen.cells) cell = vga::TextCell{0x20, 0x07};
  screen.cursorRow = -1;  // no cursor in mode 13h
  int row = 0;
  int col = 0;
  int rows = 0;
  for (const char ch : text) {
    if (row >= vga::kTextRows) break;
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      ++row;
    } else {
      screen.cells[static_cast<std::size_t>(row * vga::kTextColumns + col)].ch = static_cast<uint8_t>(ch);
      rows = row + 1;
      if (++col == vga::kTextColumns) {
        col = 0;
        ++row;
      }
    }
  }
  return rows;
}

}  // namespace

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string& error) {
  int width = 0;
  int height = 0;
  FirstSize(options.view, width, height);
  SDL_Window* sdlWindow = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!sdlWindow) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(sdlWindow, 320, 240);
  std::unique_ptr<Window> window(new Window(sdlWindow, options));
  bool started = false;
  switch (options.view.scaling) {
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
  window->ClearPicture();
  if (options.view.fullscreen) window->SetFullscreen(true);
  window->Present();
  return window;
}

Window::Window(SDL_Window* window, const WindowOptions& options)
    : window_(window), mode_(options.view.scale), showText_(options.showTextScreen) {}

Window::~Window() {
  Destroy(picture_);
  Destroy(consoleLayer_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

void Window::Destroy(Layer& layer) {
  if (layer.scaled) SDL_DestroyTexture(layer.scaled);
  if (layer.source) SDL_DestroyTexture(layer.source);
  layer = Layer{};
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

void Window::ClearPicture() {
  shown_.width = kScreenWidth;
  shown_.height = kScreenHeight;
  shown_.indices.assign(kVisibleBytes, 0);
  shown_.colourCount = 256;
  shown_.colours.fill(Rgb{0, 0, 0});
}

void Window::Show(const vga::Snapshot& frame, int64_t vgaFrame) {
  if (frame.graphics()) {
    GraphicsPicture(frame, shown_);
  } else if (showText_) {
    TextPicture(frame, kConsoleGlyphs, vgaFrame, shown_);
  } else {
    // The text screen is on the terminal; the window goes black.
    ClearPicture();
  }
  PresentShown();
}

void Window::ShowPicture(const ScreenPicture& picture) {
  shown_ = picture;
  PresentShown();
}

void Window::PresentShown() {
  if (renderer_) {
    Upload(picture_, shown_);
    PresentRenderer();
  } else {
    PresentSoftware(false);
  }
}

void Window::SetConsole(std::string_view text) {
  auto screen = std::make_unique<vga::Snapshot>();
  const int rows = ConsoleCells(text, *screen);
  consoleChanged_ = true;
  if (rows == 0) {
    console_.height = 0;
    console_.indices.clear();
    return;
  }
  // The rows the text reached, from the top of a text screen of it.
  TextPicture(*screen, kConsoleGlyphs, 0, console_);
  console_.height = rows * kCellHeight;
  console_.indices.resize(static_cast<std::size_t>(console_.width) * console_.height);
  if (renderer_) Upload(consoleLayer_, console_);
  if (!renderer_) consoleScaler_ = std::make_unique<SharpScaler>(kTextWidth, console_.height);
}

Area Window::ConsoleArea(const Area& picture) const {
  // Each row as tall as one of the text screen's 25 over the same picture.
  const int height =
      static_cast<int>((static_cast<int64_t>(picture.height) * console_.height + kTextHeight / 2) / kTextHeight);
  return Area{picture.x, picture.y, picture.width, std::min(height, picture.height)};
}

bool Window::PicturePoint(int windowX, int windowY, int& x, int& y) const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  const Area area = FitPicture(width, height, mode_, shown_.width, shown_.height);
  if (area.width <= 0 || area.height <= 0 || windowX < area.x || windowY < area.y) return false;
  x = static_cast<int>(static_cast<int64_t>(windowX - area.x) * shown_.width / area.width);
  y = static_cast<int>(static_cast<int64_t>(windowY - area.y) * shown_.height / area.height);
  return x < shown_.width && y < shown_.height;
}

void Window::Present() {
  if (renderer_) {
    PresentRenderer();
  } else {
    PresentSoftware(true);
  }
}

void Window::Upload(Layer& layer, const ScreenPicture& picture) {
  const int width = picture.width;
  const int height = picture.height;
  if (!layer.source || layer.width != width || layer.height != height) {
    Destroy(layer);
    layer.source = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    layer.width = width;
    layer.height = height;
    if (layer.source) SDL_SetTextureScaleMode(layer.source, SDL_ScaleModeNearest);
  }
  uint32_t argb[256];
  for (std::size_t i = 0; i < 256; ++i) {
    const Rgb c = picture.colours[i];
    argb[i] = 0xFF000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (layer.source && SDL_LockTexture(layer.source, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
      const uint8_t* at = picture.indices.data() + static_cast<std::ptrdiff_t>(y) * width;
      for (int x = 0; x < width; ++x) row[x] = argb[at[x]];
    }
    SDL_UnlockTexture(layer.source);
  }
}

SDL_Texture* Window::ScaledTexture(Layer& layer, int width, int height) {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  if (!(info.flags & SDL_RENDERER_TARGETTEXTURE)) return nullptr;
  // Shrinking from the next whole multiple up blends at most one row or column where two
  // source pixels meet; every other host pixel is one source pixel's colour exactly.
  int w = layer.width * CeilDiv(width, layer.width);
  int h = layer.height * CeilDiv(height, layer.height);
  if (info.max_texture_width > 0) w = std::min(w, info.max_texture_width / layer.width * layer.width);
  if (info.max_texture_height > 0) h = std::min(h, info.max_texture_height / layer.height * layer.height);
  if (layer.scaled && w == layer.scaledWidth && h == layer.scaledHeight) return layer.scaled;
  if (layer.scaled) SDL_DestroyTexture(layer.scaled);
  layer.scaled = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  layer.scaledWidth = w;
  layer.scaledHeight = h;
  if (layer.scaled) SDL_SetTextureScaleMode(layer.scaled, SDL_ScaleModeLinear);
  return layer.scaled;
}

SDL_Texture* Window::Prepare(Layer& layer, const SDL_Rect& shown, bool sharp) {
  if (!layer.source || shown.w <= 0 || shown.h <= 0) return nullptr;
  SDL_Texture* scaled = sharp ? ScaledTexture(layer, shown.w, shown.h) : nullptr;
  if (scaled && SDL_SetRenderTarget(renderer_, scaled) == 0) {
    const bool drawn = SDL_RenderCopy(renderer_, layer.source, nullptr, nullptr) == 0;
    SDL_SetRenderTarget(renderer_, nullptr);
    if (drawn) return scaled;
  }
  return layer.source;
}

void Window::PresentRenderer() {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const Area area = FitPicture(width, height, mode_, shown_.width, shown_.height);
  const SDL_Rect shown{area.x, area.y, area.width, area.height};
  const Area strip = ConsoleArea(area);
  const SDL_Rect console{strip.x, strip.y, strip.width, strip.height};
  // Sharp: the nearest-neighbour copy at whole multiples, then shrunk linearly; integer and
  // nearest: the picture itself, sampled at the nearest. Both drawn before the window is.
  SDL_Texture* picture = Prepare(picture_, shown, mode_ == ScaleMode::kSharp);
  SDL_Texture* text = console_.height > 0 ? Prepare(consoleLayer_, console, mode_ == ScaleMode::kSharp) : nullptr;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (picture) SDL_RenderCopy(renderer_, picture, nullptr, &shown);
  if (text) SDL_RenderCopy(renderer_, text, nullptr, &console);
  SDL_RenderPresent(renderer_);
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
