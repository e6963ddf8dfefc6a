// The SDL window that shows mode 13h: sharp 4:3 scaling, black bars, presentation on change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_picture.h"
#include "platform/sharp_scaler.h"
#include "platform/text_screen.h"
#include "platform/vga.h"
#include "platform/window/window_backend.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Rect;

namespace platform {

// One SDL window with its renderer or its pixels. Every call comes from the window back end's
// display thread (window_backend.cpp), which brought SDL's video up.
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
  // the window shows the text screen (when there is no terminal to show it). Drawn on the
  // processor, only what changed is drawn again: a palette step costs the rows it recolours.
  void Show(const vga::Snapshot& frame, int64_t vgaFrame = 0);
  // Called in Show's place for a picture made for the viewer rather than by the device (the
  // memory view of display memory, 320x205): shown at 4:3 as the screen is, and presented.
  void ShowPicture(const ScreenPicture& picture);
  // Called when what the console wrote outside the text screen changes (the runtime error's
  // message on standard output, or a message the host was given to show): its code page 437
  // text, lines ended by CR LF as the console writes them, shown over the top of the picture in
  // the console font, light grey on black, each row as tall as a text screen's row (the eight
  // top rows of mode 13h for the first), as the screen showed the message. Empty: none.
  // Shown at the next Show or Present.
  void SetConsole(std::string_view text);
  // Called once the viewer has studied the run (paused, sought, stepped): from then on the text
  // screen shows in the window too, so that the closing screen can be held there.
  void ShowTextScreen() { showText_ = true; }
  // Where a point of the window (as its mouse events give it) falls on the picture shown:
  // false when it is outside, else the picture's column and row (of 320x200, or 640x400 for
  // the text screen).
  bool PicturePoint(int windowX, int windowY, int& x, int& y) const;
  // Called when the window was exposed, resized or switched to or from fullscreen: presents
  // the last frame again, whole, at the window's current size.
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
  // A picture the renderer shows: its colour indices in their colours at the source's size,
  // and for the sharp fit the nearest-neighbour copy at whole multiples, at least as large as
  // the shown picture, from which the linear fit shrinks.
  struct Layer {
    SDL_Texture* source = nullptr;
    int width = 0;
    int height = 0;
    SDL_Texture* scaled = nullptr;
    int scaledWidth = 0;
    int scaledHeight = 0;
  };

  Window(SDL_Window* window, const WindowOptions& options);
  // What the window shows black all over, as it first does and in place of a text screen shown
  // on the terminal.
  void ClearPicture();
  void SetFullscreen(bool on);
  // Whether the window is on an X server with no window manager to make it fullscreen.
  bool Unmanaged() const;
  bool StartRenderer(bool acceptSoftware, std::string& error);
  bool StartSoftware(std::string& error);
  void Upload(Layer& layer, const ScreenPicture& picture);
  // The texture that shows layer at shown's size: its whole-multiple copy, drawn now, for the
  // sharp fit, else the source itself.
  SDL_Texture* Prepare(Layer& layer, const SDL_Rect& shown, bool sharp);
  SDL_Texture* ScaledTexture(Layer& layer, int width, int height);
  static void Destroy(Layer& layer);
  // Uploads or draws shown_ and presents it.
  void PresentShown();
  void PresentRenderer();
  // The processor's scaler for shown_'s size.
  SharpScaler& ScalerFor(const ScreenPicture& picture);
  // whole: every pixel of the window drawn again, not only what changed since the last frame.
  void PresentSoftware(bool whole);
  // Where the console's rows stand over the picture shown in area.
  Area ConsoleArea(const Area& picture) const;

  SDL_Window* window_;
  const ScaleMode mode_;
  bool showText_;
  bool fullscreen_ = false;
  struct {
    int x, y, w, h;
  } windowed_ = {};  // where the window was before a fullscreen of our own
  // What the window shows, before scaling: the picture or the text screen.
  ScreenPicture shown_;
  // The console's rows over the picture: 640 dots across, 16 a row, in the text screen's
  // colours; none when its height is 0.
  ScreenPicture console_;
  // The renderer path.
  SDL_Renderer* renderer_ = nullptr;
  Layer picture_;
  Layer consoleLayer_;
  // The software path: a scaler for each size of source, and what the window's pixels hold.
  std::unique_ptr<SharpScaler> graphicsScaler_;
  std::unique_ptr<SharpScaler> textScaler_;
  std::unique_ptr<SharpScaler> consoleScaler_;
  std::unique_ptr<SharpScaler> otherScaler_;  // for a picture of neither size (the memory view)
  int otherWidth_ = 0;
  int otherHeight_ = 0;
  SDL_Surface* drawnSurface_ = nullptr;  // the surface the last frame went to, at its size
  int drawnWidth_ = 0;
  int drawnHeight_ = 0;
  const SharpScaler* drawnScaler_ = nullptr;
  bool consoleChanged_ = false;
};

}  // namespace platform
