// Full-screen effects of the finale: static, sine dots, stretched bars and blinds.
#pragma once

#include <cstdint>

void Noise(uint8_t rounds);
void SineDots(int32_t multiplier, uint8_t colour);
void StretchBars();
void Blinds();
