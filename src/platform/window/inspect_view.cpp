// The `I` overlay: the DAC's swatches and display memory drawn into a frame, and the line of what the mouse points at.
#include "platform/window/inspect_view.h"

#include <cstdio>
#include <cstring>

namespace platform::windowing {

// Turns one captured frame and the display memory beyond it into what the overlay shows.
// NextInspect steps through the modes. DrawSwatches paints the palette over a copy of the frame,
// MemoryPicture lays out the whole of memory as a taller picture, and InspectLine words what lies
// under the mouse. SwatchAt uses the same geometry as DrawSwatches, and InspectLine reads bytes
// through MemoryByte as MemoryPicture does, so the text agrees with the picture.
Inspect NextInspect(Inspect now) {
  switch (now) {
    case Inspect::kOff:
      return Inspect::kDac;
    case Inspect::kDac:
      return Inspect::kMemory;
    case Inspect::kMemory:
      break;
  }
  return Inspect::kOff;
}

// Joins two buffers into one address range: 63999 is the last byte of frame.pixels, 64000 is
// offscreen[0] and 65535 is offscreen[1535].
uint8_t MemoryByte(const vga::Snapshot& frame, const Offscreen& offscreen, size_t address) {
  if (address < kVisibleBytes) return frame.pixels[address];
  return address < kVideoMemorySize ? offscreen[address - kVisibleBytes] : 0;
}

int SwatchAt(int x, int y) {
  // Tested before dividing, since integer division rounds toward zero and x = 223 would otherwise
  // land in column 0.
  if (x < kSwatchX || y < kSwatchY) return -1;
  // Point (230, 111) gives row 7 / 6 = 1 and column 6 / 6 = 1, so swatch 17. The point must lie
  // within the 320 by 200 picture: x = 320 would count as the next row's first swatch.
  return (y - kSwatchY) / kSwatch * 16 + (x - kSwatchX) / kSwatch;
}

std::string InspectLine(Inspect mode, const vga::Snapshot& frame, const Offscreen& offscreen, bool pointing, int x,
                        int y) {
  if (!frame.graphics()) return {};
  if (!pointing) return "the DAC: point at a swatch or the picture\r\n";
  const int swatch = mode == Inspect::kDac ? SwatchAt(x, y) : -1;
  const size_t address = static_cast<size_t>(y) * kScreenWidth + x;
  // The last row is only partly memory: row 204 starts at 65280, so x = 256 is already past the
  // end.
  if (mode == Inspect::kMemory && address >= kVideoMemorySize) return "past the end of display memory\r\n";
  const int index = swatch >= 0 ? swatch : MemoryByte(frame, offscreen, address);
  const uint8_t* levels = &frame.dac[static_cast<size_t>(index) * 3];
  char line[96];
  if (swatch >= 0) {
    std::snprintf(line, sizeof line, "swatch %d: red %u green %u blue %u\r\n", index, levels[0], levels[1], levels[2]);
  } else if (mode == Inspect::kMemory) {
    std::snprintf(line, sizeof line, "A000:%04zX%s: index %d, red %u green %u blue %u\r\n", address,
                  address >= kVisibleBytes ? " (past the screen)" : "", index, levels[0], levels[1], levels[2]);
  } else {
    std::snprintf(line, sizeof line, "x %d y %d: index %d, red %u green %u blue %u\r\n", x, y, index, levels[0],
                  levels[1], levels[2]);
  }
  return line;
}

void DrawSwatches(const vga::Snapshot& frame, int lit, vga::Snapshot& out) {
  out = frame;
  // The grid between the swatches in the darkest entry and a frame round them in the lightest,
  // so the swatches stand out from the picture whatever the DAC holds.
  int darkest = 0;
  int lightest = 0;
  // Weights green over red over blue, roughly as the eye does: a level of 10 counts 60, 30 or 10.
  const auto brightness = [&](int i) {
    const uint8_t* c = &frame.dac[static_cast<size_t>(i) * 3];
    return c[0] * 3 + c[1] * 6 + c[2];
  };
  for (int i = 1; i < 256; ++i) {
    if (brightness(i) < brightness(darkest)) darkest = i;
    if (brightness(i) > brightness(lightest)) lightest = i;
  }
  uint8_t* pixels = out.pixels.data();
  // The frame needs only a top row (y = 103, x 223 to 319) and a left column, because the swatches
  // touch the picture's right and bottom edges.
  std::memset(pixels + static_cast<size_t>(kSwatchY - 1) * kScreenWidth + kSwatchX - 1, lightest, 16 * kSwatch + 1);
  for (int y = kSwatchY; y < kScreenHeight; ++y)
    pixels[static_cast<size_t>(y) * kScreenWidth + kSwatchX - 1] = lightest;
  for (int i = 0; i < 256; ++i) {
    const int left = kSwatchX + i % 16 * kSwatch;
    const int top = kSwatchY + i / 16 * kSwatch;
    for (int y = top; y < top + kSwatch; ++y) {
      uint8_t* row = pixels + static_cast<size_t>(y) * kScreenWidth + left;
      // Each 6 by 6 cell gives its last row and last column to the grid, leaving 5 by 5 pixels of
      // its own index.
      const bool grid = y == top + kSwatch - 1;
      std::memset(row, grid ? darkest : i, kSwatch);
      row[kSwatch - 1] = static_cast<uint8_t>(darkest);
    }
  }
  if (lit < 0) return;
  for (int i = 0; i < 256; ++i) {
    if (i == lit) continue;
    // Dims the copy's palette and not its pixels, so the grid and frame darken too unless lit is
    // their index. Division drops the remainder: 63 becomes 15.
    for (int c = 0; c < 3; ++c) out.dac[static_cast<size_t>(i) * 3 + c] /= 4;
  }
}

void MemoryPicture(const vga::Snapshot& frame, const Offscreen& offscreen, ScreenPicture& out) {
  GraphicsPicture(frame, out);
  // Set after GraphicsPicture, which fills out for the ordinary screen; height and indices are
  // then replaced for 205 rows.
  out.height = kMemoryRows;
  out.indices.resize(static_cast<size_t>(kScreenWidth) * kMemoryRows);
  for (size_t i = 0; i < out.indices.size(); ++i) out.indices[i] = MemoryByte(frame, offscreen, i);
}

}  // namespace platform::windowing
