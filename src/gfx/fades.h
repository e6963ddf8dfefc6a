// Whole-palette fades to and from LoadedPalette, and grey ramps of one entry.
#pragma once

#include <cstdint>

void FadeIn(uint16_t stepMs);
void FadeOut(uint16_t stepMs);
void GreyRamp(uint8_t index, uint8_t from, uint8_t to, uint16_t stepMs);
