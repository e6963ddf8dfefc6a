// Numbered PNG files as an output: one file a frame, named by a printf-style pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/output/output.h"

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

// A PNG sequence, made in a hidden folder beside its frames (in the folder of frame 0's name)
// and renamed into place frame by frame only when Finish is called, so that a capture that
// fails or is interrupted changes none of the frames that were there before, and removes none.
// A capture killed outright leaves its folder; the next one to the same name removes it, once
// no live process holds it (temp_file.h).
// Its files are numbered from 0 at the first frame written; each file's tEXt chunks say its
// frame's time in the run ("Time", seconds to the nanosecond) and its number there ("Frame").
class PngSequence : public FrameOutput {
 public:
  // The hidden folder, where the workers of a capture in parts write their frames too.
  virtual const std::string& folder() const = 0;
  // Finish for frames first to end (exclusive) that workers wrote into folder().
  virtual bool FinishFrames(int64_t first, int64_t end, std::string& error) = 0;
};

// Makes the hidden folder, and the folders of the name that are not there (they go again if
// the sequence is abandoned); nothing, and error, if it cannot be made. firstFrame is the frame
// numbered 0.
std::unique_ptr<PngSequence> OpenPngSequence(const OutputSettings& settings, int64_t firstFrame, std::string& error);

// A worker's share of a sequence whose frame firstFrame is numbered 0: its frames into folder,
// which its parent's PngSequence made and finishes; Abandon removes the frames it wrote.
std::unique_ptr<FrameOutput> OpenPngSequencePart(const OutputSettings& settings, const std::string& folder,
                                                 int64_t firstFrame, std::string& error);

}  // namespace tool
