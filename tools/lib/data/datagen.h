// The default data set: a palette and three pictures drawn by our own code, the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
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

struct DataFile {
  std::string name;  // "data.000" to "data.003"
  std::vector<uint8_t> bytes;
};

// The palette and the three encoded pictures, in file order.
std::vector<DataFile> MakeDataSet();

// Writes the data set into dir, creating it (and its parents) if missing. A data file already
// there that differs from the default set is someone's own and is replaced only with replace;
// one that is the same is left as it is. Returns an error message naming the path that failed,
// or an empty string.
std::string WriteDataSet(const std::string& dir, bool replace = false);

}  // namespace tool
