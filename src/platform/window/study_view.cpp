// The study mode in the window: the keys that drive the transport, the facts line and the `I` overlay's state.
#include "platform/window/study_view.h"

#include "platform/clock.h"
#include "platform/transport.h"
#include "platform/window/sdl_library.h"
#include "platform/window/window.h"

namespace platform::windowing {

// Turns keys and mouse moves into transport commands and overlay state, then builds the text and
// picture that show them. Key reports whether it took the key. The overlay key and mouse moves
// raise reshow_, which TakeReshow hands over once and clears. UpdateOverlay rebuilds the line and
// reports whether it differs from the last one, while Decorated and Memory supply the swatch or
// memory picture for the current mode.
bool StudyView::Key(const SDL_KeyboardEvent& event) {
  if (!study_) return false;
  const SDL_Keysym& key = event.keysym;
  // Shift is let through, because it lengthens the arrows' seek from 1 second to 10 and is needed
  // to type a plus on many keyboards.
  if (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
  Transport& transport = study_->transport;
  const Ticks arrow = (key.mod & KMOD_SHIFT ? 10 : 1) * kTicksPerSecond;
  switch (key.sym) {
    case SDLK_SPACE:
      // Auto-repeat is ignored here, or holding the key would flip the pause on and off; the
      // seeking and stepping keys do repeat.
      if (!event.repeat) transport.TogglePause();
      return true;
    case SDLK_LEFT:
      transport.SeekBy(-arrow);
      return true;
    case SDLK_RIGHT:
      transport.SeekBy(arrow);
      return true;
    case SDLK_HOME:
      transport.SeekTo(0);
      return true;
    case SDLK_END:
      transport.SeekToEnd();
      return true;
    case SDLK_PERIOD:
      transport.StepFrame(+1);
      return true;
    case SDLK_COMMA:
      transport.StepFrame(-1);
      return true;
    case SDLK_RIGHTBRACKET:
      transport.StepDelay(+1);
      return true;
    case SDLK_LEFTBRACKET:
      transport.StepDelay(-1);
      return true;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      transport.StepSpeed(-1);
      return true;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      transport.StepSpeed(+1);
      return true;
    case SDLK_i:
      if (!event.repeat) {
        inspect_ = NextInspect(inspect_);
        reshow_ = true;
      }
      return true;
    default:
      return false;
  }
}

void StudyView::MouseMoved(int x, int y) {
  mouseX_ = x;
  mouseY_ = y;
  if (inspect_ != Inspect::kOff) reshow_ = true;
}

bool StudyView::TakeReshow() {
  const bool reshow = reshow_;
  reshow_ = false;
  return reshow;
}

bool StudyView::Pointing(const Window& window, int& x, int& y) const {
  // A negative mouseX_ counts as no mouse position, and then x and y keep the caller's values.
  return mouseX_ >= 0 && window.PicturePoint(mouseX_, mouseY_, x, y);
}

bool StudyView::UpdateOverlay(bool changed, const Window& window, const vga::Snapshot& frame,
                              const Offscreen& offscreen) {
  std::string text;
  ticking_ = false;
  if (study_) {
    const TransportFacts facts = study_->transport.Facts();
    // A replay lands in a millisecond or two, and its landing says so: the line is drawn
    // again with the new picture then, in one presentation, rather than now and held off by
    // the presentations' spacing.
    if (facts.replaying) {
      ticking_ = true;
      return false;
    }
    const int64_t now = RealClock::MonotonicNs();
    const bool playing = !facts.paused && !facts.ended;
    // Each change during studied playback moves the deadline on, so the line stays until
    // kOverlayHoldNs after the last one.
    if (changed && playing && facts.studied) overlayUntilNs_ = now + kOverlayHoldNs;
    const bool inspecting = inspect_ != Inspect::kOff;
    if (facts.paused || facts.replaying || (facts.ended && facts.studied) || now < overlayUntilNs_ || inspecting) {
      text = DescribeFacts(facts) + "\r\n";
      // Marks a line whose facts move with playback; when paused or ended it stays false.
      ticking_ = playing;
    }
    if (inspecting) {
      int x = 0;
      int y = 0;
      const bool pointing = Pointing(window, x, y);
      text += InspectLine(inspect_, frame, offscreen, pointing, x, y);
    }
  }
  // Comparing the text also catches the line going away: once the hold runs out, text is empty,
  // differs from the old line and returns true once.
  if (text == overlay_) return false;
  overlay_ = text;
  return true;
}

const vga::Snapshot& StudyView::Decorated(const Window& window, const vga::Snapshot& frame) {
  if (inspect_ != Inspect::kDac || !frame.graphics()) return frame;
  int x = 0;
  int y = 0;
  // Pointing runs first and sets x and y before SwatchAt reads them. Off the swatches the result
  // is -1, which draws them without dimming.
  DrawSwatches(frame, Pointing(window, x, y) ? SwatchAt(x, y) : -1, *decorated_);
  return *decorated_;
}

const ScreenPicture* StudyView::Memory(const vga::Snapshot& frame, const Offscreen& offscreen) {
  if (inspect_ != Inspect::kMemory || !frame.graphics()) return nullptr;
  // Reuses memory_, so the returned pointer shows the new contents after the next call.
  MemoryPicture(frame, offscreen, memory_);
  return &memory_;
}

}  // namespace platform::windowing
