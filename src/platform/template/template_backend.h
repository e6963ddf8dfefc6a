// The template back end: where a new one starts, a back end that draws the screen into pixels of its own.
//
// Supplies: OpenTemplate, a Backend that plays the run on the calling thread and draws each
//   changed screen, scaled sharply to 4:3 in black bars, into 32-bit pixels of the size it was
//   opened at: what a new back end hands to its display. Every function a back end supplies is
//   here, each with what it must do; to start one, copy this folder to src/platform/NAME/,
//   rename it, give it a row in ARCHITECTURE.md's layer table and a library in
//   src/CMakeLists.txt, and fill in the steps marked "the display's".
// Depends on: the core only.
// Limits: shows nothing anywhere; the pixels stay with the back end (pixels()), for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/screen_picture.h"
#include "platform/sharp_scaler.h"
#include "platform/text_screen.h"
#include "platform/vga.h"

namespace platform {

struct TemplateOptions {
  // The pixels' size: a window's, a screen's.
  int width = 640;
  int height = 480;
  // The console font the text screen is drawn in; without one it shows black, as the window
  // shows it when the terminal has the text screen.
  const ConsoleGlyphs* glyphs = nullptr;
};

class TemplateBackend final : public Backend {
 public:
  explicit TemplateBackend(const TemplateOptions& options);

  // Plays the run on the calling thread with a sink of the back end's own beside the host's.
  // A back end with an event loop runs the program on a thread of its own instead, and waits
  // here for whichever comes first: the run's end, the user's (a close: 255), or Stop.
  int Play(const std::function<void()>& entry, const RunConfig& config) override;
  void Stop(int code) override;

  // The pixels as last drawn, 0xAARRGGBB, row by row.
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  // Sees the run: before every wait the device holds what the screen shows for that span.
  class ScreenSink final : public Sink {
   public:
    explicit ScreenSink(TemplateBackend& backend) : backend_(backend) {}
    void TimePassing(Ticks from, Ticks to) override;

   private:
    TemplateBackend& backend_;
  };

  // Draws what screen_ shows at the refresh vgaFrame into pixels_, then shows them.
  void Draw(int64_t vgaFrame);
  // The display's: hands pixels_ to the display (a texture, a window's surface, a canvas).
  void Present() {}

  const TemplateOptions options_;
  PlayStop stop_;
  std::unique_ptr<vga::Snapshot> screen_;
  ScreenPicture picture_;
  SharpScaler graphicsScaler_{kScreenWidth, kScreenHeight};
  SharpScaler textScaler_{kTextWidth, kTextHeight};
  std::vector<uint32_t> pixels_;
};

// Called by a host once, before the timeline starts: the display's set-up (a window opened, a
// device claimed), showing black; nullptr and the reason in error when it cannot be had.
std::unique_ptr<TemplateBackend> OpenTemplate(const TemplateOptions& options, std::string& error);

}  // namespace platform
