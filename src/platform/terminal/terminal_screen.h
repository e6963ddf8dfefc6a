// The terminal back end: the 80x25 text screen on the user's terminal, as far as the terminal can
// show it, and (signals.h) the signals that end the program or press its break key.
//
// Supplies: TerminalScreen, a Sink that keeps the terminal showing the device's text cells;
//   OpenControllingTerminal; DescribeTerminal, what the terminal can show; SgrForAttribute;
//   SignalWatch (a signal that ends the program ends it through the core's DieBy).
// Depends on: the core (device model, host contract, CP437), POSIX terminals and signals,
//   terminfo (libtinfo) for what the terminal can do, iconv for the locale's character set.
// Limits: the escapes sent are ECMA-48's (ANSI), which every terminal that terminfo says can
//   address its cursor speaks today; terminfo decides only whether to send them and how many
//   colours. On a terminal smaller than 80x25 the console's text flows instead, line after
//   line in its colours, wrapped at the terminal's width, so no character is lost but the
//   screen's layout is the terminal's; colours are the terminal's own sixteen (or eight, the
//   bright ones bold), so they look as its theme makes them, not as the VGA's DAC would.
#pragma once

#include <array>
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

// What a terminal can show, as its terminfo entry ($TERM), NO_COLOR and the locale say.
struct TerminalAbilities {
  // It can move its cursor, so the text screen is kept there as cells. Without (TERM=dumb, a
  // type that terminfo does not know, none at all) the text goes out as it comes, line by line,
  // with no escape of any kind.
  bool addressable = false;
  // The colours it shows: 16; 8, the bright foregrounds then bold; 0, none (or NO_COLOR is set).
  int colours = 0;
  // Writing the bottom-right cell scrolls the screen (automatic margins that do not hold the wrap).
  bool scrollsAtLastCell = false;
  // Each code page 437 character as the terminal's character set writes it.
  std::array<std::string, 256> glyphs;
};

// Called by the application at start-up, for the terminal fd: what it can show. Reads TERM's
// terminfo entry, NO_COLOR and the locale (LC_ALL, LC_CTYPE, LANG), without changing the
// process's own locale.
TerminalAbilities DescribeTerminal(int fd);

// Each code page 437 character in codeset (as nl_langinfo names it): itself where the set has
// it, else its ASCII look-alike (Cp437ToAscii), never a control byte.
std::array<std::string, 256> Cp437In(const char* codeset);

// The SGR sequence that shows a text attribute on a terminal of that many colours (16, 8 or 0):
// VGA colour order mapped onto ANSI, 8 to 15 as the bright colours (bold on eight), every
// background set, black included, as the VGA shows it; blink as SGR 5.
std::string SgrForAttribute(uint8_t attr, int colours = 16);

// Keeps a terminal showing the text model: a mode 03h set clears the terminal, paints the 80x25
// cells black where it has colours, and homes its cursor; every console write redraws the cells
// that changed and leaves the cursor where the model has it, with the attributes reset, so
// output from anyone after us is never coloured. A terminal found narrower or shorter than the
// text screen at a console write is written the text as it comes instead, line by line, until
// the next mode set; one that cannot address its cursor always is, without escapes.
// The run's thread drives it through the Sink calls; Restore may come from any thread.
class TerminalScreen final : public Sink {
 public:
  // fd: a terminal open for writing, owned from now on, that can show what abilities say; -1
  // for none (the model alone holds the screen and nothing is written).
  TerminalScreen(int fd, TerminalAbilities abilities);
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
  const TerminalAbilities abilities_;
  // The attributes reset, sent on every way out; empty where nothing is ever coloured.
  const std::string reset_;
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
