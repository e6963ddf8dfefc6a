// The default data set's palette and pictures, drawn by our own code in whole numbers: the same bytes on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace tool {

// 768 bytes, 256 triples of levels 0 to 63; entry 0 is black and the highest level is 63, so
// each of the picture act's fades takes 63 steps.
std::vector<uint8_t> MakePalette();

// The three pictures as 64,000 colour indices each, row-major, before encoding.
// Picture 1: the group's title logo over a sunset, for the fades through the full palette.
std::vector<uint8_t> MakeTitlePicture();
// Picture 2: a waving figure in fifteen parts, colours 1 to 15 lit one after another by the
// grey ramps; its outlines and a speech bubble in colours 16 and up show once all else is grey.
std::vector<uint8_t> MakeFigurePicture();
// Picture 3: a skull in colours 1 to 13 whose eyes (10, 12) and name plate (13) turn red,
// highlights and teeth in 14 and 15, and a striped top band whose row 1 the melt spreads.
std::vector<uint8_t> MakeSkullPicture();

}  // namespace tool
