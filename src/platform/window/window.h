// The SDL window that shows mode 13h: sharp 4:3 scaling, black bars, presentation on change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sharp_scaler.h"
#include "platform/text_screen.h"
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
  // Called once at start-up: opens the window as options say (size, fullscreen, the way it
  // scales), shows black and returns it; nullptr and error when it cannot be opened.
  static std::unique_ptr<Window> Open(const WindowOptions& options, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Called when the run published a new snapshot, and for the text screen when its blink
  // changes (vgaFrame: the 70 Hz refreshes since the text screen came up): converts it through
  // its DAC or draws the text screen, and presents it. Anything but mode 13h shows black unless
  // the window shows the text screen (when there is no terminal to show it).
  void Show(const vga::Snapshot& frame, int64_t vgaFrame = 0);
  // Called when the window was exposed, resized or switched to or from fullscreen: presents
  // the last frame again at the window's current size.
  void Present();
  // Called for Alt+Enter, and Esc in fullscreen: fullscreen on the desktop's own mode, or back
  // to the window.
  void ToggleFullscreen();
  bool fullscreen() const { return fullscreen_; }
  // The host display's refresh rate in Hz (60 when it does not say).
  int RefreshHz() const;
  // The window's id on the X server, or 0 when SDL shows it some other way.
  unsigned long X11WindowId() const;
  // The descriptor of SDL's connection to the X server, or -1 when SDL shows it some other way.
  int X11ConnectionFd() const;
  // Whether the connection to the Wayland compositor has failed (it went away); SDL then
  // reports a request to quit, which is not the user closing the window.
  bool DisplayConnectionLost() const;

 private:
  Window(SDL_Window* window, const WindowOptions& options);
  void SetFullscreen(bool on);
  // Whether the window is on an X server with no window manager to make it fullscreen.
  bool Unmanaged() const;
  bool StartRenderer(bool acceptSoftware, std::string& error);
  bool StartSoftware(std::string& error);
  void PresentRenderer();
  void PresentSoftware();
  // The nearest-neighbour copy at whole multiples, at least as large as the shown picture,
  // from which the linear fit shrinks.
  SDL_Texture* ScaledTexture(int width, int height);

  SDL_Window* window_;
  const ScaleMode mode_;
  const bool showText_;
  bool fullscreen_ = false;
  struct {
    int x, y, w, h;
  } windowed_ = {};  // where the window was before a fullscreen of our own
  // What the window shows, before scaling: the picture's or the text screen's colour indices,
  // and the 8-bit colour of each index.
  std::vector<uint8_t> source_;
  int sourceWidth_ = kScreenWidth;
  int sourceHeight_ = kScreenHeight;
  uint8_t colours_[256][3] = {};
  // The renderer path.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;  // the source in its colours
  int pictureWidth_ = 0;
  SDL_Texture* scaled_ = nullptr;
  int scaledWidth_ = 0;
  int scaledHeight_ = 0;
  // The software path: a scaler for each size of source.
  std::unique_ptr<SharpScaler> graphicsScaler_;
  std::unique_ptr<SharpScaler> textScaler_;
};

}  // namespace platform
