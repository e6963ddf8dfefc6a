// The study mode in the window: the viewer's keys over the play's transport, the facts line and the `I` overlay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/screen_picture.h"
#include "platform/vga.h"
#include "platform/window/inspect_view.h"
#include "platform/window/window_shared.h"

union SDL_Event;
struct SDL_KeyboardEvent;

namespace platform {
class Window;
}

namespace platform::windowing {

// Kept by the display thread, the only one that calls it.
class StudyView {
 public:
  // Called by the display loop at every turn with the study of the play in progress (nullptr:
  // none, when the run plays on the host's clock alone).
  void SetStudy(std::shared_ptr<Study> study) { study_ = std::move(study); }
  Study* study() const { return study_.get(); }

  // Called for a key the viewer pressed: whether it was one of the study's, which it has acted on.
  bool Key(const SDL_KeyboardEvent& event);
  // Called when the mouse moves over the window, at (x, y) of the window.
  void MouseMoved(int x, int y);
  // Whether the overlay asks for the picture to be drawn again (`I` pressed, the mouse moved
  // under it); asking clears it.
  bool TakeReshow();

  // Where the run stands, over the picture while paused or seeking and for a while after a
  // change while it plays; and with the inspect overlay, what the mouse points at. changed: the
  // study moved since the last call. Whether the text changed.
  bool UpdateOverlay(bool changed, const Window& window, const vga::Snapshot& frame, const Offscreen& offscreen);
  // The text over the picture, CR LF ended lines (empty: none), as UpdateOverlay last made it.
  const std::string& overlay() const { return overlay_; }
  // Whether the overlay's text must be made again soon: the time in it moves, or it is to go.
  bool ticking() const { return ticking_; }

  // The frame as the window shows it: the frame itself, or with the DAC's overlay the frame with
  // its swatches (DrawSwatches).
  const vga::Snapshot& Decorated(const Window& window, const vga::Snapshot& frame);
  // With the memory view over a frame of mode 13h, the picture the window shows in the frame's
  // place (MemoryPicture); else nullptr.
  const ScreenPicture* Memory(const vga::Snapshot& frame, const Offscreen& offscreen);

 private:
  // Where the mouse points on the picture shown, if it does.
  bool Pointing(const Window& window, int& x, int& y) const;

  // How long the facts line stays after playing resumes.
  static constexpr int64_t kOverlayHoldNs = 2'000'000'000;

  std::shared_ptr<Study> study_;
  std::string overlay_;
  bool ticking_ = false;
  int64_t overlayUntilNs_ = 0;
  Inspect inspect_ = Inspect::kOff;
  bool reshow_ = false;
  int mouseX_ = -1;
  int mouseY_ = -1;
  std::unique_ptr<vga::Snapshot> decorated_ = std::make_unique<vga::Snapshot>();
  ScreenPicture memory_;
};

}  // namespace platform::windowing
