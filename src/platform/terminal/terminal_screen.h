// The terminal back end: the 80x25 text screen on the user's terminal, in ANSI colours and
// code page 437, and (signals.h) the signals that end the program or press its break key.
//
// Supplies: TerminalScreen, a Sink that keeps the terminal showing the device's text cells;
//   OpenControllingTerminal; SgrForAttribute; SignalWatch and DieBy.
// Depends on: the core (device model, host contract, CP437) and POSIX terminals and signals.
// Limits: on a terminal smaller than 80x25 the console's text flows instead, line after line
//   in its colours, wrapped at the terminal's width, so no character is lost but the screen's
//   layout is the terminal's; colours are the terminal's own sixteen, so they look as its theme makes them, not as the
//   VGA's DAC would; the console's background 0 is the terminal's background.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/vga.h"

namespace platform {

// Called by the application at start-up: the controlling terminal (/dev/tty) opened for
// writing, or -1 when the program has none. Standard output is never the text screen: it
// carries only the runtime error message.
int OpenControllingTerminal();

// The SGR sequence that shows a text attribute: VGA colour order mapped onto ANSI, 8 to 15 as
// the bright colours, background 0 as the terminal's own background, blink as SGR 5.
std::string SgrForAttribute(uint8_t attr);

// Keeps a terminal showing the text model: a mode 03h set clears the terminal and homes its
// cursor; every console write redraws the cells that changed and leaves the cursor where the
// model has it, with the attributes reset, so output from anyone after us is never coloured.
// A terminal found narrower or shorter than the text screen at a console write is written
// the text as it comes instead, line by line, until the next mode set.
// The run's thread drives it through the Sink calls; Restore may come from any thread.
class TerminalScreen final : public Sink {
 public:
  // fd: a terminal open for writing, owned from now on; -1 for none (the model alone holds
  // the screen and nothing is written).
  explicit TerminalScreen(int fd);
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Whether there is a terminal at all (the program was not started from a desktop menu).
  bool connected() const { return fd_ >= 0; }

  void ModeSet(uint8_t mode) override;
  void ConsoleWrite(std::string_view bytes, uint8_t attr) override;
  void ConsoleNewLine() override;

  // Called on every way out of the program (its end, a closed window, SIGTERM), possibly
  // while the run's thread is in the middle of a write: resets the terminal's attributes.
  // Waits at most a moment for a write in progress and never blocks on a stopped terminal.
  void Restore();

 private:
  void Redraw();
  void Emit(const std::string& bytes);
  // Whether the terminal has fewer columns or rows than the text screen.
  bool TooSmall() const;

  std::mutex mutex_;
  const int fd_;
  std::atomic<bool> wroteAny_{false};
  // Set once the program is on its way out, or the terminal has gone: nothing more is written.
  std::atomic<bool> ended_{false};
  // The console's text goes out as it comes rather than as cells (a small terminal).
  bool flowing_ = false;
  // Where the terminal's cursor was last put.
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  // What the terminal shows of the model, as last drawn.
  vga::TextCell shown_[vga::kTextRows][vga::kTextColumns];
};

}  // namespace platform
