// What the loader makes of a picture file and the fades of a palette file, for intro-tool inspect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tool {

// A picture file decoded by the loader's own rules, token by token (byte FEh starts a run).
struct PictureInfo {
  int64_t fileSize = 0;
  int64_t tokens = 0;
  int64_t literals = 0;
  int64_t runs = 0;
  int64_t emptyRuns = 0;     // FE 00 c: no pixel
  int64_t wrappedRuns = 0;   // length 65,536 or more: the loader writes it modulo 65,536
  int64_t pixels = 0;        // pixels written, in order from offset 0
  int64_t bytesPastEnd = 0;  // reads after the last byte, each of which gives 1Ah
  // The last token, when it needed bytes past the end of the file.
  bool endsInsideToken = false;
  bool lastIsRun = false;
  bool lastLengthPastEnd = false;  // the file ended inside the run's length bytes
  int64_t lastPixels = 0;
  uint8_t lastValue = 0;
  int coloursUsed = 0;  // distinct indices among the pixels that end up on the visible screen
  int highestColour = -1;
  // Display memory after the load, from all zeros, and which offsets were written (when asked for).
  std::vector<uint8_t> memory;
  std::vector<uint8_t> written;  // 1 where the loader wrote
  // A read of the file failed, where the loader would stop with a runtime error; the counts
  // stop there.
  bool readFailed = false;
};

// The bytes of a picture file as the loader's byte stream takes them: up to count of them
// into buffer, and how many (0 at the end of the file, -1 when a read fails).
using PictureSource = std::function<long(uint8_t* buffer, std::size_t count)>;

// The file whose size (as its directory entry gives it, which the loader counts down from)
// is size, read from source as the loader reads it: only as far as the loader would, a buffer
// at a time, so that a file of any length costs no more memory than a short one. keepMemory
// fills memory and written.
PictureInfo AnalysePicture(int64_t size, const PictureSource& source, bool keepMemory = false);
// The same for a file held whole.
PictureInfo AnalysePicture(std::span<const uint8_t> file, bool keepMemory = false);
// The report lines, each a sentence: counts, then what the loader will do with the file.
std::vector<std::string> DescribePicture(const PictureInfo& info);
// Whether the loader would put exactly the 64,000 screen pixels there, no more, no less.
bool FillsScreenExactly(const PictureInfo& info);

struct PaletteInfo {
  int64_t fileSize = 0;
  int largest = 0;    // the largest of the first 768 bytes
  int fadeSteps = 0;  // cycles of each fade: largest, or 1 when all are zero
  // Bytes above 63 among the first 768: their offsets (the DAC shows the low six bits).
  std::vector<int> above63;
};

// bytes are the file's first bytes (768 are all the loader reads); fileSize is its size, or -1
// when bytes are all of it.
PaletteInfo AnalysePalette(std::span<const uint8_t> bytes, int64_t fileSize = -1);
std::vector<std::string> DescribePalette(const PaletteInfo& info);

}  // namespace tool
