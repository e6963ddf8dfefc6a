// The window's pixels drawn on the processor: each picture scaled by SharpScaler straight into the window's surface.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/sdl_library.h"
#include "platform/window/window.h"

namespace platform {
namespace {

// Window pixels the software path can write: four bytes, each channel one whole byte.
bool ByteChannels(const SDL_PixelFormat* format) {
  if (format->BytesPerPixel != 4) return false;
  for (uint32_t mask : {format->Rmask, format->Gmask, format->Bmask}) {
    if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return false;
  }
  return true;
}

}  // namespace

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

SharpScaler& Window::ScalerFor(const ScreenPicture& picture) {
  if (picture.width == kScreenWidth && picture.height == kScreenHeight) return *graphicsScaler_;
  if (picture.width == kTextWidth && picture.height == kTextHeight) return *textScaler_;
  if (!otherScaler_ || otherWidth_ != picture.width || otherHeight_ != picture.height) {
    otherScaler_ = std::make_unique<SharpScaler>(picture.width, picture.height);
    otherWidth_ = picture.width;
    otherHeight_ = picture.height;
  }
  return *otherScaler_;
}

void Window::PresentSoftware(bool whole) {
  // The surface is made anew when the window's size changes, so it is asked for every time.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || !ByteChannels(surface->format)) return;
  const Area area = FitPicture(surface->w, surface->h, mode_, shown_.width, shown_.height);
  SharpScaler& scaler = ScalerFor(shown_);
  // Only what changed is drawn over pixels that still hold the last frame: the same surface at
  // the same size, the same kind of source, the console's rows as they were.
  const bool changesOnly = !whole && !consoleChanged_ && surface == drawnSurface_ && surface->w == drawnWidth_ &&
                           surface->h == drawnHeight_ && &scaler == drawnScaler_;
  if (!changesOnly) {
    const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
    // Black around the picture: above, below, left and right of it.
    const SDL_Rect bars[4] = {
        SDL_Rect{0, 0, surface->w, area.y},
        SDL_Rect{0, area.y + area.height, surface->w, surface->h - area.y - area.height},
        SDL_Rect{0, area.y, area.x, area.height},
        SDL_Rect{area.x + area.width, area.y, surface->w - area.x - area.width, area.height},
    };
    SDL_FillRects(surface, bars, 4, black);
  }
  uint32_t colours[256];
  for (std::size_t i = 0; i < 256; ++i) {
    colours[i] = SDL_MapRGB(surface->format, shown_.colours[i].r, shown_.colours[i].g, shown_.colours[i].b);
  }
  ScaledChanges changes;
  bool stripDrawn = false;
  Area strip{};
  if (area.width > 0 && area.height > 0 && SDL_LockSurface(surface) == 0) {
    // Integer sizes are whole multiples, which the scaler replicates exactly.
    scaler.Resize(area.width, area.height, mode_ == ScaleMode::kNearest);
    auto* origin = static_cast<uint8_t*>(surface->pixels) + area.y * surface->pitch + area.x * 4;
    if (changesOnly) {
      scaler.ScaleChanges(shown_.indices.data(), colours, origin, surface->pitch, changes);
    } else {
      scaler.Scale(shown_.indices.data(), colours, origin, surface->pitch);
    }
    // The console's rows go over the picture every time, over whatever of it was drawn again.
    strip = ConsoleArea(area);
    if (console_.height > 0 && consoleScaler_ && strip.height > 0) {
      uint32_t text[256];
      for (std::size_t i = 0; i < 256; ++i) {
        text[i] = SDL_MapRGB(surface->format, console_.colours[i].r, console_.colours[i].g, console_.colours[i].b);
      }
      consoleScaler_->Resize(strip.width, strip.height, mode_ != ScaleMode::kSharp);
      consoleScaler_->Scale(console_.indices.data(), text, origin, surface->pitch);
      stripDrawn = true;
    }
    SDL_UnlockSurface(surface);
  }
  if (changesOnly) {
    std::vector<SDL_Rect> rects;
    for (const RowSpan& span : changes.rows) {
      rects.push_back(
          SDL_Rect{area.x + changes.left, area.y + span.first, changes.right - changes.left, span.last - span.first});
    }
    if (stripDrawn) rects.push_back(SDL_Rect{strip.x, strip.y, strip.width, strip.height});
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  } else {
    SDL_UpdateWindowSurface(window_);
  }
  drawnSurface_ = surface;
  drawnWidth_ = surface->w;
  drawnHeight_ = surface->h;
  drawnScaler_ = &scaler;
  consoleChanged_ = false;
}

}  // namespace platform
