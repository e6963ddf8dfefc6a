// Where captured frames go: the kinds of output, chosen by name, behind one interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/png/png_io.h"
#include "lib/run/timing.h"

namespace tool {

// A video, or a numbered PNG sequence.
enum class OutputKind { kMkv, kMp4, kWebm, kGif, kPngSequence };

// By the name: a PNG sequence has one %d or %0Nd in it, otherwise its extension decides.
std::optional<OutputKind> OutputKindOf(const std::string& path, std::string& error);

struct OutputSettings {
  OutputKind kind;
  std::string path;
  int width;
  int height;
  Rate rate;
  int crf = -1;      // the quality of lossy video, -1 for the codec's default here
  bool pad = false;  // the 4:3 picture in the middle of the frame, with black bars
};

class FrameOutput {
 public:
  virtual ~FrameOutput() = default;
  // frame is RGB (videos) or indexed or RGB (PNG); same: it equals the previous frame.
  virtual bool Write(const Image& frame, int64_t number, bool same, std::string& error) = 0;
  // Completes the output: it takes its name now. On failure what was made is removed, and
  // whatever stood under the output's name before stays as it was.
  virtual bool Finish(std::string& error) = 0;
  // Removes what was made; whatever stood under the output's name before stays as it was.
  virtual void Abandon() = 0;
  // Whether Write wants RGB frames only.
  virtual bool rgbOnly() const = 0;
};

}  // namespace tool
