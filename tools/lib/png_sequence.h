// Numbered PNG files as an output: one file a frame, named by a printf-style pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/output.h"

namespace tool {

// A name such as "frames/f%05d.png" split around its one number.
struct Pattern {
  std::string prefix;
  int width = 0;  // zero-padded to this many digits
  std::string suffix;
};

// Splits the name around its one %d or %0Nd; "%%" is a plain percent sign. Nothing, and
// error, for any other use of %.
std::optional<Pattern> ParsePattern(const std::string& path, std::string& error);

// The file name of frame number in the sequence.
std::string SequenceName(const Pattern& pattern, int64_t number);

// Checks that the pattern's folder can be written; nothing, and error, if not.
std::unique_ptr<FrameOutput> OpenPngSequence(const OutputSettings& settings, std::string& error);

}  // namespace tool
