// Skipped pictures read back by a slice parser and a CABAC decoder of the test's own: a decoder
// as lenient as ffmpeg's shows such a picture even when its last bits are wrong.
#include "lib/video/h264_skip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reads the bits of a slice's payload, first bit first; reading past the end gives zeros and
// is remembered.
class Bits {
 public:
  explicit Bits(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // The first bit read ends up highest, so the bits 1, 0, 1 give 5. A count of 0 reads nothing and
  // gives 0, which Ue needs for its one-bit code.
  uint32_t Read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      uint32_t bit = 0;
      if (at_ < bytes_.size() * 8) {
        bit = bytes_[at_ / 8] >> (7 - at_ % 8) & 1;
      } else {
        overrun_ = true;
      }
      // The position moves on past the end too, so at() can exceed size(); Last() checks for that.
      ++at_;
      value = value << 1 | bit;
    }
    return value;
  }
  // Exp-Golomb: n zeros, a one, then n more bits, worth 2^n - 1 plus those bits. For 00101 n is 2
  // and the tail is 01, so 3 + 1 = 4. Past the end every bit reads as zero, so only the overrun
  // flag stops the count there.
  uint32_t Ue() {
    int zeros = 0;
    while (Read(1) == 0 && !overrun_) ++zeros;
    return (1u << zeros) - 1 + Read(zeros);
  }
  // Odd codes are positive and even ones negative: 1, 2, 3, 4 give 1, -1, 2, -2.
  int32_t Se() {
    const uint32_t code = Ue();
    return code % 2 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }
  // The last bit read.
  uint32_t Last() const {
    return at_ == 0 || at_ > bytes_.size() * 8 ? 0 : bytes_[(at_ - 1) / 8] >> (7 - (at_ - 1) % 8) & 1;
  }
  std::size_t at() const { return at_; }
  std::size_t size() const { return bytes_.size() * 8; }
  bool overrun() const { return overrun_; }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t at_ = 0;
  bool overrun_ = false;
};

// The arithmetic decoding engine of H.264's CABAC, one context.
class CabacDecoder {
 public:
  CabacDecoder(Bits& bits, int m, int n, int sliceQp) : bits_(bits) {
    // For m 23 and n 33, a slice QP of 26 gives (598 >> 4) + 33 = 70: state 6, more probable bin
    // 1. A QP of 0 gives 33: state 30, more probable bin 0. The clamp to 1..126 keeps the state
    // within 0..62.
    const int pre = std::clamp(((m * std::clamp(sliceQp, 0, 51)) >> 4) + n, 1, 126);
    state_ = pre <= 63 ? 63 - pre : pre - 64;
    mps_ = pre <= 63 ? 0 : 1;
    offset_ = bits_.Read(9);
  }
  // The less probable bin owns the top of the range. In state 30 with range 510 the column is 3
  // and its share 50, so an offset of 460 or more decodes it and leaves range 50, which three
  // doublings bring back to 400.
  int Decision() {
    const uint32_t lps = kRangeTabLps[state_][(range_ >> 6) & 3];
    range_ -= lps;
    int bin = mps_;
    if (offset_ >= range_) {
      bin = 1 - mps_;
      offset_ -= range_;
      range_ = lps;
      // The flip has to look at the state before the transition below replaces it. From state 30,
      // eleven less probable bins in a row lead down to state 0 and the twelfth swaps the two
      // bins.
      if (state_ == 0) mps_ = 1 - mps_;
      state_ = kTransIdxLps[state_];
    } else if (state_ < 62) {
      ++state_;
    }
    Renormalise();
    return bin;
  }
  // A terminating bin; after a 1 the last bit read is the slice's stop bit.
  int Terminate() {
    range_ -= 2;
    // Returning before Renormalise matters: another bit read here would move Last() off the stop
    // bit.
    if (offset_ >= range_) return 1;
    Renormalise();
    return 0;
  }

 private:
  // Brings the range back to 256 or more, which the column lookup in Decision counts on, with one
  // new bit for each doubling.
  void Renormalise() {
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = offset_ << 1 | bits_.Read(1);
    }
  }

  // Rows are states, columns the quarter of 256..511 that the range lies in. A higher state gives
  // the less probable bin a smaller share.
  static constexpr uint8_t kRangeTabLps[64][4] = {
      {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
      {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
      {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
      {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
      {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
      {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
      {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
      {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
      {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
      {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
      {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
      {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
      {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};
  // The state after a less probable bin; the step is never upwards, and state 0 stays where it is.
  static constexpr uint8_t kTransIdxLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                               13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                               24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                               33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

  // Shared with the caller, which goes on to check the stop bit and the padding from where
  // decoding ended.
  Bits& bits_;
  uint32_t range_ = 510;
  uint32_t offset_ = 0;
  int state_ = 0;
  int mps_ = 0;
};

// Checks one unit as H.264 reads it: the slice header the syntax asks for, then every
// macroblock skipped, then the stop bit and nothing after it but zeros to the byte.
void ExpectSkippedPicture(const std::vector<uint8_t>& unit, const tool::SkipSyntax& s, uint32_t frameNum,
                          const std::string& name) {
  SCOPED_TRACE(name);
  // Four bytes of start code, one of NAL header and at least one of payload; the fatal check keeps
  // the indexing below in bounds.
  ASSERT_GE(unit.size(), 6u);
  ASSERT_EQ(std::vector<uint8_t>(unit.begin(), unit.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(unit[4] & 0x80, 0) << "forbidden_zero_bit";
  EXPECT_NE(unit[4] & 0x60, 0) << "a reference picture";
  EXPECT_EQ(unit[4] & 0x1F, 1) << "a slice of a picture that is not IDR";
  std::vector<uint8_t> rbsp;
  // Undoes emulation prevention: a 3 after two zeros is dropped and the count starts again, so 0 0
  // 3 1 becomes 0 0 1. A 0, 1 or 2 in that place fails the test.
  for (std::size_t i = 5, zeros = 0; i < unit.size(); ++i) {
    if (zeros >= 2) {
      ASSERT_GE(unit[i], 3) << "two zeros before byte " << i << " end the unit or start another";
      if (unit[i] == 3) {
        zeros = 0;
        continue;
      }
    }
    zeros = unit[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(unit[i]);
  }
  Bits in(rbsp);
  EXPECT_EQ(in.Ue(), 0u) << "first_mb_in_slice";
  // Slice types 0 and 5 both mean P, 5 adding that the whole picture is of that type.
  EXPECT_EQ(in.Ue() % 5, 0u) << "a P slice";
  EXPECT_EQ(in.Ue(), s.ppsId);
  if (s.colourPlanes) in.Read(2);
  EXPECT_EQ(in.Read(s.log2MaxFrameNum), frameNum) << "frame_num";
  if (s.redundantPictureCount) {
    EXPECT_EQ(in.Ue(), 0u) << "redundant_pic_cnt";
  }
  uint32_t references = 1;  // the parameter set's, which these tests take as one
  if (in.Read(1)) references = in.Ue() + 1;
  EXPECT_EQ(references, 1u);
  EXPECT_EQ(in.Read(1), 0u) << "ref_pic_list_modification_flag_l0";
  if (s.weightedPrediction) {
    // The weight denominators may have any value, as both weight flags must be 0. One reference
    // means one set of flags.
    in.Ue();
    if (s.chromaArrayType != 0) in.Ue();
    EXPECT_EQ(in.Read(1), 0u) << "luma_weight_l0_flag";
    if (s.chromaArrayType != 0) {
      EXPECT_EQ(in.Read(1), 0u) << "chroma_weight_l0_flag";
    }
  }
  // Present because the NAL header marked a reference picture; for one that is not IDR, a 0 here
  // ends the marking syntax.
  EXPECT_EQ(in.Read(1), 0u) << "adaptive_ref_pic_marking_mode_flag";
  if (s.cabac) {
    // Must be 0, since the context values given to the decoder below belong to that table.
    EXPECT_EQ(in.Ue(), 0u) << "cabac_init_idc";
  }
  const int sliceQp = s.pictureQp + in.Se();
  // Value 1 turns the filter off and carries no offsets; any other is followed by two signed ones.
  if (s.deblockingControl && in.Ue() != 1) {
    in.Se();
    in.Se();
  }
  ASSERT_FALSE(in.overrun()) << "the header runs past the unit";

  if (!s.cabac) {
    EXPECT_EQ(in.Ue(), s.macroblocks) << "mb_skip_run";
    // Takes the stop bit, so that Last() below means the same for CAVLC as for CABAC.
    in.Read(1);
  } else {
    while (in.at() % 8) EXPECT_EQ(in.Read(1), 1u) << "cabac_alignment_one_bit";
    // mb_skip_flag with no coded neighbour is context 11, (23, 33) for cabac_init_idc 0.
    CabacDecoder cabac(in, 23, 33, sliceQp);
    uint32_t macroblocks = 0;
    uint32_t coded = 0;
    bool end = false;
    // The count may go one past the expected number, so a slice that fails to end shows up as a
    // mismatch instead of looping on.
    while (!end && macroblocks <= s.macroblocks && !in.overrun()) {
      coded += cabac.Decision() == 0;  // mb_skip_flag
      ++macroblocks;
      end = cabac.Terminate() == 1;  // end_of_slice_flag
    }
    EXPECT_EQ(macroblocks, s.macroblocks) << "macroblocks up to end_of_slice_flag";
    EXPECT_EQ(coded, 0u) << "macroblocks not skipped";
  }
  ASSERT_FALSE(in.overrun()) << "the slice runs past the unit";
  EXPECT_EQ(in.Last(), 1u) << "rbsp_stop_one_bit";
  while (in.at() % 8) EXPECT_EQ(in.Read(1), 0u) << "rbsp_alignment_zero_bit";
  // The loop above stops at the next byte boundary, so this catches whole bytes left over.
  EXPECT_EQ(in.at(), in.size()) << "bytes after the slice";
}

// Frame numbers 65535, 31 and 255 are the highest their 16, 5 and 8 bits can hold. Macroblock
// counts round up to whole 16x16 blocks: 1920x1080 is 120 x 68 = 8160.
TEST(SkippedPicture, ReadsBackAsOneSliceOfSkippedMacroblocksEndedByTheStopBit) {
  const struct {
    const char* name;
    tool::SkipSyntax syntax;
    uint32_t frameNum;
  } cases[] = {
      {"CAVLC 1920x1080",
       {.log2MaxFrameNum = 4, .macroblocks = 8160, .chromaArrayType = 1, .deblockingControl = true},
       7},
      {"CAVLC 4:4:4, the last frame number",
       {.log2MaxFrameNum = 16, .macroblocks = 99, .chromaArrayType = 3, .pictureQp = 0},
       65535},
      {"CABAC 1600x1200, weighted",
       {.log2MaxFrameNum = 9,
        .macroblocks = 7500,
        .chromaArrayType = 1,
        .weightedPrediction = true,
        .deblockingControl = true,
        .cabac = true},
       300},
      {"CABAC one macroblock, skipped as the less probable",
       {.log2MaxFrameNum = 4,
        .ppsId = 1,
        .macroblocks = 1,
        .chromaArrayType = 1,
        .deblockingControl = true,
        .cabac = true,
        .pictureQp = 0},
       1},
      {"CABAC, skipped as the less probable until it becomes the more",
       {.log2MaxFrameNum = 5, .macroblocks = 400, .chromaArrayType = 1, .cabac = true, .pictureQp = 0},
       2},
      {"CABAC 1280x720, colour planes, redundant count",
       {.log2MaxFrameNum = 5,
        .ppsId = 3,
        .macroblocks = 3600,
        .colourPlanes = true,
        .weightedPrediction = true,
        .redundantPictureCount = true,
        .cabac = true,
        .pictureQp = 51},
       31},
      {"CABAC 3840x2160",
       {.log2MaxFrameNum = 8,
        .macroblocks = 32400,
        .chromaArrayType = 1,
        .deblockingControl = true,
        .cabac = true,
        .pictureQp = 30},
       255},
  };
  for (const auto& c : cases)
    ExpectSkippedPicture(tool::SkippedPicture(c.syntax, c.frameNum), c.syntax, c.frameNum, c.name);
}

}  // namespace
