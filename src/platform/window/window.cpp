// The mode 13h window: the frame through its DAC, scaled sharply to 4:3 inside black bars.
#include "platform/window/window.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/window/sdl_library.h"

namespace platform {
namespace {

// Every 320x200 mode was shown on a 4:3 monitor, so each pixel is 1.2 times as tall as it is
// wide. The picture fills the window along one side and is centred along the other.
SDL_Rect FitFourThree(int width, int height) {
  int w = width;
  int h = (width * 3 + 2) / 4;
  if (h > height) {
    h = height;
    w = std::min(width, (height * 4 + 1) / 3);
  }
  return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
}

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

std::unique_ptr<Window> Window::Open(int width, int height, WindowScaling scaling, std::string& error) {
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
  std::unique_ptr<Window> window(new Window(sdlWindow));
  bool started = false;
  switch (scaling) {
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
  window->frame_->mode = vga::kModeGraphics;
  window->Present();
  return window;
}

Window::Window(SDL_Window* window) : window_(window), frame_(std::make_unique<vga::Snapshot>()) {}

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
  if (renderer_) {
    picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                 kScreenHeight);
  }
  if (!picture_) {
    error = SDL_GetError();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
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
  scaler_ = std::make_unique<SharpScaler>();
  return true;
}

void Window::Show(const vga::Snapshot& frame) {
  *frame_ = frame;
  if (renderer_) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* level = &frame.dac[3 * i];
      colours[i] = 0xFF000000u | static_cast<uint32_t>(vga::LevelTo8Bit(level[0])) << 16 |
                   static_cast<uint32_t>(vga::LevelTo8Bit(level[1])) << 8 | vga::LevelTo8Bit(level[2]);
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) == 0) {
      for (int y = 0; y < kScreenHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        if (frame.mode != vga::kModeGraphics) {
          std::fill(row, row + kScreenWidth, 0xFF000000u);
          continue;
        }
        const uint8_t* source = &frame.pixels[y * kScreenWidth];
        for (int x = 0; x < kScreenWidth; ++x) row[x] = colours[source[x]];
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
  int w = kScreenWidth * CeilDiv(width, kScreenWidth);
  int h = kScreenHeight * CeilDiv(height, kScreenHeight);
  if (info.max_texture_width > 0) w = std::min(w, info.max_texture_width / kScreenWidth * kScreenWidth);
  if (info.max_texture_height > 0) h = std::min(h, info.max_texture_height / kScreenHeight * kScreenHeight);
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
  const SDL_Rect shown = FitFourThree(width, height);
  SDL_Texture* scaled = shown.w > 0 && shown.h > 0 ? ScaledTexture(shown.w, shown.h) : nullptr;
  bool drawn = false;
  if (scaled && SDL_SetRenderTarget(renderer_, scaled) == 0) {
    drawn = SDL_RenderCopy(renderer_, picture_, nullptr, nullptr) == 0;
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (shown.w > 0 && shown.h > 0) SDL_RenderCopy(renderer_, drawn ? scaled : picture_, nullptr, &shown);
  SDL_RenderPresent(renderer_);
}

void Window::PresentSoftware() {
  // The surface is made anew when the window's size changes, so it is asked for every time.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || !ByteChannels(surface->format)) return;
  const SDL_Rect shown = FitFourThree(surface->w, surface->h);
  const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
  const SDL_Rect bars[2] = {
      shown.w < surface->w ? SDL_Rect{0, 0, shown.x, surface->h} : SDL_Rect{0, 0, surface->w, shown.y},
      shown.w < surface->w ? SDL_Rect{shown.x + shown.w, 0, surface->w - shown.x - shown.w, surface->h}
                           : SDL_Rect{0, shown.y + shown.h, surface->w, surface->h - shown.y - shown.h},
  };
  SDL_FillRects(surface, bars, 2, black);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* level = &frame_->dac[3 * i];
    colours[i] = frame_->mode == vga::kModeGraphics ? SDL_MapRGB(surface->format, vga::LevelTo8Bit(level[0]),
                                                                 vga::LevelTo8Bit(level[1]), vga::LevelTo8Bit(level[2]))
                                                    : black;
  }
  if (shown.w > 0 && shown.h > 0 && SDL_LockSurface(surface) == 0) {
    scaler_->Resize(shown.w, shown.h);
    auto* origin = static_cast<uint8_t*>(surface->pixels) + shown.y * surface->pitch + shown.x * 4;
    scaler_->Scale(frame_->pixels.data(), colours, origin, surface->pitch);
    SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurface(window_);
}

void Window::ToggleFullscreen() {
  const bool fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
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

unsigned long Window::X11WindowId() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

}  // namespace platform
