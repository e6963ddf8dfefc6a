// DAC entries one at a time, the whole palette black, and the palette file.
#pragma once

#include <cstdint>

// The 768 bytes of the palette file as read, full 8-bit values included; written only by
// LoadPalette, read by the fades.
extern uint8_t LoadedPalette[768];
// The red, green and blue that GetColor read last (0 to 63).
extern uint8_t ReadBack[3];

void SetColor(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
void GetColor(uint8_t index);
void BlackPalette();
// Reads fileName into LoadedPalette and programs the whole DAC from it; a failed file
// operation ends the run before the DAC is touched.
void LoadPalette(const char* fileName);
