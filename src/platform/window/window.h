// The SDL window that shows mode 13h: sharp 4:3 scaling, black bars, presentation on change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sharp_scaler.h"
#include "platform/vga.h"
#include "platform/window/window_backend.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

// One SDL window with its renderer or its pixels. Every call comes from the main thread, with
// SDL's video subsystem up.
class Window {
 public:
  // Called once at start-up: opens the window at width x height pixels (0 for a size that
  // fits the desktop), shows black and returns it; nullptr and error when it cannot be opened.
  static std::unique_ptr<Window> Open(int width, int height, WindowScaling scaling, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Called when the run published a new snapshot: converts it through its DAC and presents
  // it. Anything but mode 13h shows black, since the text screen is on the terminal.
  void Show(const vga::Snapshot& frame);
  // Called when the window was exposed, resized or switched to or from fullscreen: presents
  // the last frame again at the window's current size.
  void Present();
  // Called for Alt+Enter: fullscreen on the desktop's own mode, or back to the window.
  void ToggleFullscreen();
  // The host display's refresh rate in Hz (60 when it does not say).
  int RefreshHz() const;
  // The window's id on the X server, or 0 when SDL shows it some other way.
  unsigned long X11WindowId() const;

 private:
  explicit Window(SDL_Window* window);
  bool StartRenderer(bool acceptSoftware, std::string& error);
  bool StartSoftware(std::string& error);
  void PresentRenderer();
  void PresentSoftware();
  // The nearest-neighbour copy at whole multiples, at least as large as the shown picture,
  // from which the linear fit shrinks.
  SDL_Texture* ScaledTexture(int width, int height);

  SDL_Window* window_;
  std::unique_ptr<vga::Snapshot> frame_;  // the frame last shown
  // The renderer path.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;  // 320x200, the frame's colours
  SDL_Texture* scaled_ = nullptr;
  int scaledWidth_ = 0;
  int scaledHeight_ = 0;
  // The software path.
  std::unique_ptr<SharpScaler> scaler_;
};

}  // namespace platform
