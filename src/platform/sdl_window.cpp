// The mode 13h window: the frame through its DAC, scaled sharply to 4:3 inside black bars.
#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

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

}  // namespace

std::unique_ptr<Window> Window::Open(int width, int height, std::string& error) {
  if (width <= 0 || height <= 0) {
    // The largest whole multiple of 320x240 that leaves a margin of the desktop, at most
    // 1280x960: large enough to see every pixel, small enough not to cover everything.
    SDL_Rect usable{0, 0, 1600, 1200};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int k = std::clamp(std::min(usable.w * 9 / 10 / 320, usable.h * 9 / 10 / 240), 1, 4);
    width = 320 * k;
    height = 240 * k;
  }
  SDL_Window* window = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, 320, 240);
  // Presentation waits for the host's vertical retrace, so frames never tear; the intro's
  // own timing does not depend on it.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) {
    error = SDL_GetError();
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_Texture* picture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  if (!picture) {
    error = SDL_GetError();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
  std::unique_ptr<Window> result(new Window(window, renderer, picture));
  Frame black{};
  black.mode = vga::kModeGraphics;
  result->Show(black);
  return result;
}

Window::Window(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* picture)
    : window_(window), renderer_(renderer), picture_(picture) {}

Window::~Window() {
  if (scaled_) SDL_DestroyTexture(scaled_);
  SDL_DestroyTexture(picture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

void Window::Show(const Frame& frame) {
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
  Present();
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

void Window::Present() {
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

}  // namespace platform
