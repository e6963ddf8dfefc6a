// DAC entries one at a time, the whole palette black, and the palette file.
#include "gfx/palette.h"

#include "platform/runtime.h"
#include "platform/vga.h"

uint8_t LoadedPalette[768];
uint8_t ReadBack[3];

// The data port tells components apart only by order, so red, green and blue must follow the
// index.
void SetColor(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  PortOut(kDacWriteIndexPort, index);
  PortOut(kDacDataPort, r);
  PortOut(kDacDataPort, g);
  PortOut(kDacDataPort, b);
}

void GetColor(uint8_t index) {
  PortOut(kDacReadIndexPort, index);
  // Each read advances the DAC to the next component; the next call overwrites all three.
  ReadBack[0] = PortIn(kDacDataPort);
  ReadBack[1] = PortIn(kDacDataPort);
  ReadBack[2] = PortIn(kDacDataPort);
}

// Leaves LoadedPalette untouched, so FadeIn can still climb to it.
void BlackPalette() {
  for (int i = 0; i < 256; ++i) SetColor(static_cast<uint8_t>(i), 0, 0, 0);
}

void LoadPalette(const char* fileName) {
  FileHandle file;
  OpenBlockFile(file, fileName);
  IoCheck();
  ReadBlock(file, LoadedPalette, sizeof LoadedPalette);
  IoCheck();
  CloseFile(file);
  IoCheck();
  for (int i = 0; i < 256; ++i) {
    // Entry 255 takes bytes 765 to 767, the last three.
    SetColor(static_cast<uint8_t>(i), LoadedPalette[3 * i], LoadedPalette[3 * i + 1], LoadedPalette[3 * i + 2]);
  }
}
