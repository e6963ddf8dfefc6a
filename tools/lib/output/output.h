// Where captured frames go: the kinds of output, told by the output's name, and their settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/run/timing.h"

namespace tool {

// A video, or a numbered PNG sequence.
enum class OutputKind { kMkv, kMp4, kWebm, kGif, kPngSequence };

// A name such as "frames/f%05d.png" split around its one number.
struct Pattern {
  std::string prefix;
  int width = 0;  // zero-padded to this many digits
  std::string suffix;
};

// The file name of frame number in the sequence.
std::string SequenceName(const Pattern& pattern, int64_t number);

// What an output's name makes: its kind, and a PNG sequence's pattern of file names.
struct OutputName {
  OutputKind kind;
  Pattern pattern;  // a PNG sequence's alone
};

// By the name: a PNG sequence has one %d or %0Nd in it ("%%" is a plain percent sign), and
// is split around it here; otherwise its extension decides. Nothing, and error, for a name
// that makes no output.
std::optional<OutputName> ParseOutputName(const std::string& path, std::string& error);

struct OutputSettings {
  OutputKind kind;
  std::string path;
  int width;
  int height;
  Rate rate;
  int crf = -1;       // the quality of lossy video, -1 for the codec's default here
  bool pad = false;   // the 4:3 picture in the middle of the frame, with black bars
  Pattern pattern{};  // a PNG sequence's file names, as ParseOutputName split path
};

}  // namespace tool
