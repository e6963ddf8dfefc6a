// The VGA device model: display memory, a DAC driven only through its ports, modes and text cells.
#include "platform/vga.h"

#include <cstring>

uint8_t VideoMemory[kVideoMemorySize];

namespace vga {
namespace {

// The DAC keeps separate read and write addresses; each has a component counter
// that a write to its index port resets and whose third step moves to the next entry.
struct Dac {
  uint8_t levels[256][3];
  uint8_t writeIndex;
  uint8_t writeComponent;  // 0 red, 1 green, 2 blue
  uint8_t pending[3];      // the triple being written, committed on the third write
  uint8_t readIndex;
  uint8_t readComponent;
};

struct Text {
  TextCell cells[kTextRows][kTextColumns];
  int row;
  int col;
};

Dac dac{};
Text text{};
uint8_t mode = 0;
std::vector<PortWrite>* portLog = nullptr;
ModeSetObserver modeSetObserver = nullptr;

void ClearText() {
  for (auto& row : text.cells) {
    for (auto& cell : row) cell = TextCell{0x20, 0x07};
  }
  text.row = 0;
  text.col = 0;
}

void ScrollUp() {
  std::memmove(&text.cells[0], &text.cells[1], sizeof(text.cells[0]) * (kTextRows - 1));
  for (auto& cell : text.cells[kTextRows - 1]) cell = TextCell{0x20, 0x07};
}

}  // namespace

const uint8_t* DacLevels() { return &dac.levels[0][0]; }
uint8_t Mode() { return mode; }
const TextCell* TextCells() { return &text.cells[0][0]; }
int CursorRow() { return text.row; }
int CursorCol() { return text.col; }

void TextPut(uint8_t ch, uint8_t attr) {
  text.cells[text.row][text.col] = TextCell{ch, attr};
  if (++text.col == kTextColumns) TextNewLine();
}

void TextNewLine() {
  text.col = 0;
  if (++text.row == kTextRows) {
    ScrollUp();
    text.row = kTextRows - 1;
  }
}

void ResetDevice() {
  std::memset(VideoMemory, 0, sizeof VideoMemory);
  dac = Dac{};
  mode = 0;
  ClearText();
}

void SetPortWriteLog(std::vector<PortWrite>* log) { portLog = log; }

void SetModeSetObserver(ModeSetObserver observer) { modeSetObserver = observer; }

bool TakeSnapshot(Snapshot& out) {
  bool changed = false;
  const auto update = [&changed](void* dst, const void* src, std::size_t n) {
    if (std::memcmp(dst, src, n) != 0) {
      std::memcpy(dst, src, n);
      changed = true;
    }
  };
  if (out.mode != mode) {
    out.mode = mode;
    changed = true;
  }
  update(out.pixels.data(), VideoMemory, kVisibleBytes);
  update(out.dac.data(), dac.levels, kDacBytes);
  update(out.cells.data(), text.cells, sizeof out.cells);
  if (out.cursorRow != text.row || out.cursorCol != text.col) {
    out.cursorRow = text.row;
    out.cursorCol = text.col;
    changed = true;
  }
  return changed;
}

}  // namespace vga

void PortOut(uint16_t port, uint8_t value) {
  using vga::dac;
  if (vga::portLog) vga::portLog->push_back({port, value});
  switch (port) {
    case kDacWriteIndexPort:
      dac.writeIndex = value;
      dac.writeComponent = 0;
      break;
    case kDacReadIndexPort:
      dac.readIndex = value;
      dac.readComponent = 0;
      break;
    case kDacDataPort:
      dac.pending[dac.writeComponent] = value & 0x3F;  // the DAC has six bits per gun
      if (++dac.writeComponent == 3) {
        std::memcpy(dac.levels[dac.writeIndex], dac.pending, 3);
        dac.writeComponent = 0;
        ++dac.writeIndex;
      }
      break;
    default:
      break;  // no other port is wired to anything the intro uses
  }
}

uint8_t PortIn(uint16_t port) {
  using vga::dac;
  if (port != kDacDataPort) return 0xFF;  // an unused port floats high
  const uint8_t level = dac.levels[dac.readIndex][dac.readComponent];
  if (++dac.readComponent == 3) {
    dac.readComponent = 0;
    ++dac.readIndex;
  }
  return level;
}

void SetVideoMode(uint8_t newMode) {
  vga::mode = newMode;
  if (newMode == vga::kModeText) {
    vga::ClearText();
  } else {
    std::memset(VideoMemory, 0, sizeof VideoMemory);
  }
  if (vga::modeSetObserver) vga::modeSetObserver(newMode);
}
