// The VGA adapter as the intro sees it: display memory, the DAC ports and the BIOS mode set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Segment A000h. In mode 13h the first 64,000 bytes are the visible 320x200 picture;
// the rest is memory that is never shown but that some effects write.
inline constexpr std::size_t kVideoMemorySize = 65536;
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kVisibleBytes = 64000;
extern uint8_t VideoMemory[kVideoMemorySize];

inline constexpr uint16_t kDacReadIndexPort = 0x3C7;
inline constexpr uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr uint16_t kDacDataPort = 0x3C9;

// Called by the graphics code for every DAC access; behaves like the VGA's ports.
void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);

// BIOS interrupt 10h function 00h. Called by the entry with 13h and 03h; clears the screen,
// then tells the mode-set observer, if one is installed.
void SetVideoMode(uint8_t mode);

namespace vga {

inline constexpr uint8_t kModeGraphics = 0x13;
inline constexpr uint8_t kModeText = 0x03;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr std::size_t kDacBytes = 768;

struct TextCell {
  uint8_t ch;    // code page 437 character
  uint8_t attr;  // background * 16 + foreground, + 80h for blink
};

// Called by back ends, tools and tests to see the device; 768 six-bit levels,
// entry 0 red, green, blue, then entry 1 and so on.
const uint8_t* DacLevels();
// Current video mode number, as last set.
uint8_t Mode();
// The 80x25 text screen, row-major, and its cursor (row and column from 0).
const TextCell* TextCells();
int CursorRow();
int CursorCol();

// Called by the console service (WriteLine); writes one byte at the cursor and advances it,
// wrapping at column 80 and scrolling at row 25 like the BIOS teletype.
void TextPut(uint8_t ch, uint8_t attr);
// Called by the console service for a line break: column 0 of the next row, scrolling at the bottom.
void TextNewLine();

// The one conversion of a 6-bit DAC level to an 8-bit host colour, used by every back end.
constexpr uint8_t LevelTo8Bit(uint8_t level) { return static_cast<uint8_t>(((level & 0x3F) * 255 + 31) / 63); }

// Called at program start-up: display memory, DAC, text screen and mode back to power-on zero.
// The observer stays installed.
void ResetDevice();

// What the device shows at one moment, copied out of it: the one picture of the device that
// the back ends, the tools and the tests keep.
struct Snapshot {
  uint8_t mode = 0;
  std::array<uint8_t, kVisibleBytes> pixels{};  // the visible 320x200 of display memory
  std::array<uint8_t, kDacBytes> dac{};         // six-bit levels, as DacLevels
  std::array<TextCell, kTextRows * kTextColumns> cells{};
  int cursorRow = 0;
  int cursorCol = 0;
  // Everything but mode 13h shows the 80x25 text screen.
  bool graphics() const { return mode == kModeGraphics; }
};

// Called by back ends, samplers and tests between two waits: copies the device into out and
// returns whether anything shown differs from what out held before.
bool TakeSnapshot(Snapshot& out);

// Called by the run's host when it binds a run (nullptr when it unbinds): the device reports
// every mode set there, after the device has changed. The device itself knows nothing of runs.
using ModeSetObserver = void (*)(uint8_t mode);
void SetModeSetObserver(ModeSetObserver observer);

// Called by tests to record every PortOut in order; nullptr stops recording.
struct PortWrite {
  uint16_t port;
  uint8_t value;
};
void SetPortWriteLog(std::vector<PortWrite>* log);

}  // namespace vga
