// H.264 syntax for skipped pictures: a held frame costs a few bytes and no encoding at all.
#include "lib/video/h264_skip.h"

#include <algorithm>
#include <utility>

namespace tool {
namespace {

// The payload of a unit without its emulation-prevention bytes (the 3 after two zeros).
std::vector<uint8_t> Unescape(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  int zeros = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

// rbsp escaped onto out: no two zeros are ever followed by a byte of 3 or less.
void AppendEscaped(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>& out) {
  int zeros = 0;
  for (uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
}

class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t U(int bits) {
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i) value = value << 1 | Bit();
    return value;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (ok_ && Bit() == 0) {
      if (++zeros > 31) ok_ = false;
    }
    return ok_ ? ((1u << zeros) - 1) + U(zeros) : 0;
  }
  int32_t Se() {
    const uint32_t code = Ue();
    return code & 1 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }
  std::size_t position() const { return position_; }
  bool ok() const { return ok_; }

 private:
  uint32_t Bit() {
    if (position_ >= bytes_.size() * 8) {
      ok_ = false;
      return 0;
    }
    const uint32_t bit = bytes_[position_ / 8] >> (7 - position_ % 8) & 1;
    ++position_;
    return bit;
  }
  const std::vector<uint8_t>& bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

class BitWriter {
 public:
  void U(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) Bit(value >> i & 1);
  }
  void Ue(uint32_t value) {
    const uint64_t code = uint64_t{value} + 1;
    int bits = 0;
    while (code >> bits > 1) ++bits;
    U(0, bits);
    for (int i = bits; i >= 0; --i) Bit(static_cast<uint32_t>(code >> i & 1));
  }
  void Se(int32_t value) { Ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * value)); }
  // The stop bit, then zeros to the byte.
  std::vector<uint8_t> Finish() {
    Bit(1);
    return Pad();
  }
  // Zeros to the byte, where the last bit written was the stop bit.
  std::vector<uint8_t> Pad() {
    while (used_ % 8) Bit(0);
    return std::move(bytes_);
  }
  bool aligned() const { return used_ % 8 == 0; }
  void Bit(uint32_t bit) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
    ++used_;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t used_ = 0;
};

// The arithmetic coder of CABAC, for the two kinds of bin a picture of skipped macroblocks
// needs: a decision in one context, and the end of the slice.
class CabacWriter {
 public:
  // A context from its (m, n) at the slice's quantiser.
  CabacWriter(BitWriter& out, int m, int n, int qp) : out_(out) {
    const int state = std::clamp(((m * std::clamp(qp, 0, 51)) >> 4) + n, 1, 126);
    if (state <= 63) {
      state_ = 63 - state;
      mps_ = 0;
    } else {
      state_ = state - 64;
      mps_ = 1;
    }
  }
  void Decision(int bin) {
    const uint32_t lps = kRangeLps[state_][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != mps_) {
      low_ += range_;
      range_ = lps;
      if (state_ == 0) mps_ = 1 - mps_;
      state_ = kNextAfterLps[state_];
    } else {
      state_ = std::min(state_ + 1, 62);
    }
    Renormalise();
  }
  // end_of_slice_flag; when set, the coder is flushed, its last bit the stop bit.
  void Terminate(bool last) {
    range_ -= 2;
    if (!last) {
      Renormalise();
      return;
    }
    low_ += range_;
    range_ = 2;
    Renormalise();
    Put(low_ >> 9 & 1);
    out_.U(((low_ >> 7) & 3) | 1, 2);
  }

 private:
  void Renormalise() {
    while (range_ < 256) {
      if (low_ < 256) {
        Put(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        Put(1);
      } else {
        low_ -= 256;
        ++outstanding_;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }
  void Put(uint32_t bit) {
    if (first_) {
      first_ = false;
    } else {
      out_.Bit(bit);
    }
    for (; outstanding_ > 0; --outstanding_) out_.Bit(1 - bit);
  }

  // The width of the less probable symbol's part of the range, by state and the range's
  // quarter; and the state after it.
  static constexpr uint8_t kRangeLps[64][4] = {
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
  static constexpr uint8_t kNextAfterLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                                13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                                24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                                33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

  BitWriter& out_;
  uint32_t low_ = 0;
  uint32_t range_ = 510;
  int outstanding_ = 0;
  bool first_ = true;
  int state_ = 0;
  int mps_ = 0;
};

// The units of an Annex B buffer: where each starts (its header byte) and ends.
std::vector<std::pair<std::size_t, std::size_t>> Units(const uint8_t* data, std::size_t size) {
  std::vector<std::pair<std::size_t, std::size_t>> units;
  std::size_t start = 0;
  bool inUnit = false;
  for (std::size_t i = 0; i + 2 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (inUnit) {
        std::size_t end = i;
        while (end > start && data[end - 1] == 0) --end;  // a four-byte start code's zero
        units.emplace_back(start, end);
      }
      start = i + 3;
      inUnit = true;
      i += 2;
    }
  }
  if (inUnit) units.emplace_back(start, size);
  return units;
}

bool HighProfile(uint32_t profile) {
  for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
    if (profile == p) return true;
  }
  return false;
}

}  // namespace

std::optional<SkipSyntax> SkipSyntaxOf(const uint8_t* headers, std::size_t size) {
  SkipSyntax syntax;
  bool haveSps = false;
  bool havePps = false;
  for (const auto& [start, end] : Units(headers, size)) {
    if (end <= start) continue;
    const int type = headers[start] & 0x1f;
    const std::vector<uint8_t> rbsp = Unescape(headers + start + 1, end - start - 1);
    BitReader in(rbsp);
    if (type == 7) {
      const uint32_t profile = in.U(8);
      in.U(16);  // constraints and level
      in.Ue();   // its id
      uint32_t chromaFormat = 1;
      if (HighProfile(profile)) {
        chromaFormat = in.Ue();
        if (chromaFormat == 3) syntax.colourPlanes = in.U(1) != 0;
        in.Ue();
        in.Ue();
        in.U(1);
        if (in.U(1)) return std::nullopt;  // scaling matrices, which x264 sends only when asked
      }
      syntax.chromaArrayType = syntax.colourPlanes ? 0 : static_cast<int>(chromaFormat);
      syntax.log2MaxFrameNum = static_cast<int>(in.Ue()) + 4;
      if (in.Ue() != 2) return std::nullopt;
      if (in.Ue() != 1) return std::nullopt;  // the reference pictures
      in.U(1);
      const uint32_t width = in.Ue() + 1;
      const uint32_t height = in.Ue() + 1;
      if (!in.U(1)) return std::nullopt;  // fields
      syntax.macroblocks = width * height;
      haveSps = in.ok() && syntax.log2MaxFrameNum <= 16;
    } else if (type == 8) {
      syntax.ppsId = in.Ue();
      in.Ue();
      syntax.cabac = in.U(1) != 0;
      in.U(1);
      if (in.Ue() != 0) return std::nullopt;  // slice groups
      in.Ue();
      in.Ue();
      syntax.weightedPrediction = in.U(1) != 0;
      in.U(2);
      syntax.pictureQp = 26 + in.Se();
      in.Se();
      in.Se();
      syntax.deblockingControl = in.U(1) != 0;
      in.U(1);
      syntax.redundantPictureCount = in.U(1) != 0;
      havePps = in.ok();
    }
  }
  if (!haveSps || !havePps || syntax.pictureQp < 0 || syntax.pictureQp > 51) return std::nullopt;
  return syntax;
}

std::vector<uint8_t> SkippedPicture(const SkipSyntax& syntax, uint32_t frameNum) {
  BitWriter out;
  out.Ue(0);  // first_mb_in_slice
  out.Ue(5);  // a P slice, as all of the picture's are
  out.Ue(syntax.ppsId);
  if (syntax.colourPlanes) out.U(0, 2);
  out.U(frameNum, syntax.log2MaxFrameNum);
  if (syntax.redundantPictureCount) out.Ue(0);
  out.U(1, 1);  // num_ref_idx_active_override_flag: one reference, the picture before
  out.Ue(0);
  out.U(0, 1);  // no ref_pic_list_modification
  if (syntax.weightedPrediction) {
    out.Ue(0);  // luma_log2_weight_denom
    if (syntax.chromaArrayType != 0) out.Ue(0);
    out.U(0, 1);  // no luma weight
    if (syntax.chromaArrayType != 0) out.U(0, 1);
  }
  out.U(0, 1);                  // dec_ref_pic_marking: the sliding window
  if (syntax.cabac) out.Ue(0);  // cabac_init_idc
  out.Se(0);                    // slice_qp_delta
  if (syntax.deblockingControl) {
    out.Ue(1);  // no deblocking: there is no edge to smooth
  }
  std::vector<uint8_t> rbsp;
  if (syntax.cabac) {
    while (!out.aligned()) out.Bit(1);  // cabac_alignment_one_bit
    // mb_skip_flag of every macroblock, in context 11: no neighbour of a skipped macroblock
    // is coded. Then end_of_slice_flag after each.
    CabacWriter cabac(out, 23, 33, syntax.pictureQp);
    for (uint32_t mb = 0; mb < syntax.macroblocks; ++mb) {
      cabac.Decision(1);
      cabac.Terminate(mb + 1 == syntax.macroblocks);
    }
    rbsp = out.Pad();
  } else {
    out.Ue(syntax.macroblocks);  // mb_skip_run: every macroblock
    rbsp = out.Finish();
  }
  std::vector<uint8_t> unit = {0, 0, 0, 1, 0x41};  // nal_ref_idc 2, a non-IDR slice
  AppendEscaped(rbsp, unit);
  return unit;
}

bool AdvanceFrameNumbers(const SkipSyntax& syntax, uint32_t add, std::vector<uint8_t>& packet) {
  if (add == 0) return true;
  const uint32_t mask = (1u << syntax.log2MaxFrameNum) - 1;
  std::vector<uint8_t> out;
  out.reserve(packet.size() + 16);
  for (const auto& [start, end] : Units(packet.data(), packet.size())) {
    out.insert(out.end(), {0, 0, 0, 1});
    const int type = packet[start] & 0x1f;
    if (type != 1 && type != 5) {
      out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(start),
                 packet.begin() + static_cast<std::ptrdiff_t>(end));
      continue;
    }
    std::vector<uint8_t> rbsp = Unescape(packet.data() + start + 1, end - start - 1);
    BitReader in(rbsp);
    in.Ue();
    in.Ue();
    in.Ue();
    if (syntax.colourPlanes) in.U(2);
    const std::size_t at = in.position();
    const uint32_t frameNum = (in.U(syntax.log2MaxFrameNum) + add) & mask;
    if (!in.ok()) return false;
    for (int i = 0; i < syntax.log2MaxFrameNum; ++i) {
      const std::size_t bit = at + static_cast<std::size_t>(i);
      const auto flag = static_cast<uint8_t>(0x80 >> (bit % 8));
      if (frameNum >> (syntax.log2MaxFrameNum - 1 - i) & 1) {
        rbsp[bit / 8] |= flag;
      } else {
        rbsp[bit / 8] &= static_cast<uint8_t>(~flag);
      }
    }
    out.push_back(packet[start]);
    AppendEscaped(rbsp, out);
  }
  packet.swap(out);
  return true;
}

}  // namespace tool
