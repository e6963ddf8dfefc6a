// Screen wipes: the melt, row fills, the white flash and the cleared text band.
#pragma once

#include <cstdint>

void Melt(uint16_t step);
void FillRows(uint8_t colour);
void Flash(uint8_t colour);
void ClearBand();
