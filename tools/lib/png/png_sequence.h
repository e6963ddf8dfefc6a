// Numbered PNG files as an output: one file a frame, named by the output's pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/files/temp_file.h"
#include "lib/output/output.h"
#include "lib/screen/image.h"

namespace tool {

// Frames of a sequence whose frame firstFrame is numbered 0, into folder under their numbers;
// each file's tEXt chunks say its frame's time in the run ("Time", seconds to the nanosecond)
// and its number there ("Frame"). The part a worker of a capture in parts writes, into the
// folder its parent's PngSequence made and finishes, and the whole of a PngSequence's frames.
class PngSequencePart {
 public:
  PngSequencePart(const OutputSettings& settings, std::string folder, int64_t firstFrame);

  // frame: indexed or RGB; same: it equals the frame before, whose PNG is written again with
  // its own time, which is far quicker than compressing it again.
  bool Write(const Image& frame, int64_t number, bool same, std::string& error);
  // Removes the frames it wrote.
  void Abandon();

  const std::vector<int64_t>& written() const { return written_; }
  const std::string& folder() const { return folder_; }

 private:
  Pattern pattern_;
  int64_t first_;
  std::string folder_;
  Rate rate_;
  int aspectX_ = 0;
  int aspectY_ = 0;
  std::vector<uint8_t> body_;
  std::vector<int64_t> written_;
};

// A PNG sequence, made in a hidden folder beside its frames (in the folder of frame 0's name)
// and renamed into place frame by frame only when Finish is called, so that a capture that
// fails or is interrupted changes none of the frames that were there before, and removes none.
// A capture killed outright leaves its folder; the next one to the same name removes it, once
// no live process holds it (temp_file.h). Its files are numbered from 0 at the first frame.
class PngSequence {
 public:
  // Made by OpenPngSequence.
  PngSequence(const OutputSettings& settings, std::unique_ptr<OwnedFolder> folder, int64_t firstFrame,
              std::vector<std::string> madeFolders);
  ~PngSequence() { Abandon(); }
  PngSequence(const PngSequence&) = delete;
  PngSequence& operator=(const PngSequence&) = delete;

  bool Write(const Image& frame, int64_t number, bool same, std::string& error) {
    return frames_.Write(frame, number, same, error);
  }
  // Completes the output: the frames written take their names now. On failure what was made
  // is removed, and whatever stood under the frames' names before stays as it was.
  bool Finish(std::string& error) { return Place(frames_.written(), error); }
  // Finish for frames first to end (exclusive) that workers wrote into folder().
  bool FinishFrames(int64_t first, int64_t end, std::string& error);
  // Removes what was made; whatever stood under the frames' names before stays as it was.
  void Abandon();

  // The hidden folder, where the workers of a capture in parts write their frames too.
  const std::string& folder() const { return frames_.folder(); }

 private:
  // Every frame's name is looked at before the first is renamed: each must be a new name or a
  // regular file that may be written, whose permissions its new frame keeps.
  bool Place(const std::vector<int64_t>& numbers, std::string& error);

  Pattern pattern_;
  std::unique_ptr<OwnedFolder> folder_;
  PngSequencePart frames_;
  int64_t first_;
  std::vector<std::string> madeFolders_;
  bool placed_ = false;
  bool done_ = false;
};

// Makes the hidden folder for the sequence settings.pattern names, and the folders of the name
// that are not there (they go again if the sequence is abandoned); nothing, and error, if it
// cannot be made. firstFrame is the frame numbered 0.
std::unique_ptr<PngSequence> OpenPngSequence(const OutputSettings& settings, int64_t firstFrame, std::string& error);

}  // namespace tool
