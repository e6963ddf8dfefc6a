// A capture held against the run it says it was made from, frame by frame.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

struct Verdict {
  int64_t frames = 0;  // the frames of the capture's rate that were compared
  int64_t exact = 0;   // of them, those whose pixels are the replay's exactly
  // The lowest PSNR of a frame that is not exact (in dB), and that frame, counted from 0 at the
  // capture's first; -1 when all are exact.
  double worstPsnr = 0;
  int64_t worstFrame = -1;
  // Empty when every frame is its own moment; otherwise the first one that is not, in words:
  // which it is, and what it shows instead.
  std::string problem;
};

// The lossy pictures' test. A frame must look like its own moment by at least kLeastPsnr; and
// it must not look more like a moment beside it where the two moments are kDistinctPsnr or
// more apart (a PSNR below it between them), which an encoder never leaves for later. Nearer
// moments, such as a fade's steps, an encoder may blend: it may leave such a change for the
// next picture, or take it early from a picture after. PSNRs are over the pictures the encoder
// was given, YUV 4:2:0 for .mp4 and .webm and RGB for a GIF, so that the conversion's own blur
// of colour at sharp edges does not count.
inline constexpr double kLeastPsnr = 20.0;
inline constexpr double kDistinctPsnr = 35.0;

// Decodes every frame of the video at path and holds each against the run replayed, from the
// data in dataDir, at the frame's time, as the video's comment says it was captured (tool
// version, data set, frames, rate, size). A lossless video's frames must be exact; a lossy
// one's must look most like their own moments, so that a frame dropped, doubled or moved shows.
// False and error when it cannot be done (no video, no comment of a capture, no decoder); a
// file that fails is a verdict with a problem.
bool VerifyCapture(const std::string& path, int dataDir, Verdict& verdict, std::string& error);

}  // namespace tool
