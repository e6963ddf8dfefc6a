// H.264 pictures that repeat the one before, written without an encoder, and the frame numbers of the encoder's own
// moved past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tool {

// What a skipped picture's slice header must say, from the stream's parameter sets.
struct SkipSyntax {
  int log2MaxFrameNum = 0;
  uint32_t ppsId = 0;
  uint32_t macroblocks = 0;
  bool colourPlanes = false;  // separate_colour_plane_flag: a colour_plane_id in each slice
  int chromaArrayType = 0;
  bool weightedPrediction = false;
  bool deblockingControl = false;
  bool redundantPictureCount = false;
  bool cabac = false;  // entropy_coding_mode_flag
  int pictureQp = 26;  // 26 + pic_init_qp_minus26: the quantiser of a slice that changes none
};

// The syntax for skipped pictures of a stream with these headers (Annex B: its sequence and
// picture parameter sets), or nothing when its pictures cannot be repeated so: only a stream
// whose order of pictures follows their frame numbers (pic_order_cnt_type 2), with one
// reference picture, lets a picture be inserted that the encoder never saw.
std::optional<SkipSyntax> SkipSyntaxOf(const uint8_t* headers, std::size_t size);

// A reference P picture, one slice of nothing but skipped macroblocks, as frame number
// frameNum (Annex B): it shows the picture before it exactly, and becomes the reference.
std::vector<uint8_t> SkippedPicture(const SkipSyntax& syntax, uint32_t frameNum);

// Adds add to the frame number of every slice of the Annex B packet, modulo the stream's
// largest; the rest of it is kept bit for bit. False when a slice header cannot be read.
bool AdvanceFrameNumbers(const SkipSyntax& syntax, uint32_t add, std::vector<uint8_t>& packet);

}  // namespace tool
