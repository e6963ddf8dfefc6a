// H.264 through libx264 itself: libavcodec's wrapper has no way to say which blocks are unchanged.
#include "lib/video/x264_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/video/libav_library.h"

namespace tool {
namespace {

// Every function of libx264 the encoder calls. x264_encoder_open is a macro naming the build
// (x264_encoder_open_164), so the names are spelt out after expansion.
// clang-format off
#define INTRO_X264_FUNCTIONS(X) \
  X(x264_param_default_preset) \
  X(x264_param_parse) \
  X(x264_param_cleanup) \
  X(x264_picture_init) \
  X(x264_encoder_open) \
  X(x264_encoder_headers) \
  X(x264_encoder_encode) \
  X(x264_encoder_close) \
  X(x264_encoder_delayed_frames) \
  X(x264_encoder_parameters) \
  X(x264_encoder_maximum_delayed_frames)
// clang-format on

struct X264Library {
#define INTRO_X264_POINTER(name) decltype(&::name) name = nullptr;
  INTRO_X264_FUNCTIONS(INTRO_X264_POINTER)
#undef INTRO_X264_POINTER
};

X264Library x264;

#define INTRO_X264_TEXT(x) #x
#define INTRO_X264_EXPANDED(x) INTRO_X264_TEXT(x)
#define INTRO_X264_SONAME "libx264.so." INTRO_X264_EXPANDED(X264_BUILD)

// How many steps finer than x264's rate control would choose a changed picture is coded, where
// the held frames next to it are written without x264, which never sees them. Shown the frames
// that hold a picture, x264 goes on to improve it over them: a picture that stays is coded 6
// steps finer at once instead. And its rate control weighs a frame's detail with that of the
// few before it: after h unseen held frames, nearly free, a change looks 2 - 2^-h times as
// detailed as it would have. 9 log2(2 - 2^-h) steps make up for that and for the improvement
// lost after it. At 1600x1200 against every held frame encoded by x264: a PSNR of 30.286 dB
// over the whole run against 30.285, at 2 % more bytes (bench/README.md).
float HeldQuantiserOffset(int heldBefore, bool heldNext) {
  float offset = heldNext ? -6.0f : 0.0f;
  if (heldBefore > 0) offset -= 9.0f * std::log2(2.0f - std::exp2(-static_cast<float>(heldBefore)));
  return offset;
}

}  // namespace

bool LoadX264(std::string& error) {
  static bool loaded = false;
  if (loaded) return true;
  X264Library found;
#define INTRO_X264_FIND(name) library.Find(found.name, INTRO_X264_EXPANDED(name));
  const bool complete =
      OpenVideoLibrary(INTRO_X264_SONAME, "libx264-" INTRO_X264_EXPANDED(X264_BUILD), error,
                       [&](platform::SharedLibrary& library) { INTRO_X264_FUNCTIONS(INTRO_X264_FIND) });
#undef INTRO_X264_FIND
  if (!complete) return false;
  x264 = found;
  loaded = true;
  return true;
}

X264Encoder::~X264Encoder() {
  if (encoder_) x264.x264_encoder_close(encoder_);
}

bool X264Encoder::Open(const X264Setup& setup, std::string& error) {
  x264_param_t param;
  if (x264.x264_param_default_preset(&param, setup.preset, nullptr) < 0) {
    error = std::string("x264 has no preset ") + setup.preset;
    return false;
  }
  param.i_log_level = X264_LOG_NONE;
  param.i_csp = setup.rgb ? X264_CSP_RGB : X264_CSP_I420;
  param.i_width = setup.width;
  param.i_height = setup.height;
  param.i_threads = setup.threads;
  param.i_fps_num = static_cast<uint32_t>(setup.rateNum);
  param.i_fps_den = static_cast<uint32_t>(setup.rateDen);
  param.i_timebase_num = static_cast<uint32_t>(setup.rateDen);
  param.i_timebase_den = static_cast<uint32_t>(setup.rateNum);
  // Frames at a constant rate: x264 would otherwise hold each one back to learn its duration
  // from the next one's time.
  param.b_vfr_input = 0;
  param.vui.i_sar_width = setup.aspectX;
  param.vui.i_sar_height = setup.aspectY;
  if (!setup.rgb) {
    // Browsers and players read the colours of RGB converted with the BT.709 matrix, and tagged so.
    param.vui.i_colorprim = 1;
    param.vui.i_transfer = 1;
    param.vui.i_colmatrix = 1;
    param.vui.b_fullrange = 0;
  }
  // No key frames by count, and the container holds the headers. Where x264 finds a new scene
  // it starts afresh with an I picture: an IDR one, so that what every reader takes for a place
  // to seek to is one (ffmpeg's parser calls any I picture key, though the file marks only IDR
  // pictures so). With one picture of reference that costs nothing: over the whole run at
  // 1600x1200 a PSNR of 30.284 dB against 30.287, in 9 % fewer bytes.
  param.i_keyint_max = 1 << 30;
  param.i_keyint_min = 1;
  param.b_repeat_headers = 0;
  param.b_annexb = 1;
  if (setup.qp >= 0) {
    param.rc.i_rc_method = X264_RC_CQP;
    param.rc.i_qp_constant = setup.qp;
  } else {
    param.rc.i_rc_method = X264_RC_CRF;
    param.rc.f_rf_constant = static_cast<float>(setup.crf);
  }
  std::string params = setup.params;
  for (std::size_t start = 0; start < params.size();) {
    std::size_t end = params.find(':', start);
    if (end == std::string::npos) end = params.size();
    std::string pair = params.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    const std::string name = pair.substr(0, equals);
    const std::string value = equals == std::string::npos ? "1" : pair.substr(equals + 1);
    if (x264.x264_param_parse(&param, name.c_str(), value.c_str()) != 0) {
      x264.x264_param_cleanup(&param);
      error = "x264 does not take " + pair;
      return false;
    }
    start = end + 1;
  }
  // Where the deblocking filter of one slice's thread reaches a block of the slice above, x264
  // marks that block's quality as unknown while the other thread may be setting it: with
  // blocks marked unchanged, slices on threads and the filter (all but lossless frames), the
  // same frames would not always make the same stream. Those encoders go without the marks.
  marks_ = !(param.b_deblocking_filter && param.b_sliced_threads && param.i_threads > 1 && setup.qp != 0);
  param.analyse.b_mb_info = marks_ ? 1 : 0;
  encoder_ = x264.x264_encoder_open(&param);
  x264.x264_param_cleanup(&param);
  if (!encoder_) {
    error = "cannot start the x264 encoder for " + std::to_string(setup.width) + "x" + std::to_string(setup.height);
    return false;
  }
  x264_param_t used;
  x264.x264_encoder_parameters(encoder_, &used);
  delay_ = used.i_bframe ? (used.i_bframe_pyramid ? 2 : 1) : 0;
  rgb_ = setup.rgb;
  finerAroundHeld_ = setup.finerAroundHeld;
  mbWidth_ = (setup.width + 15) / 16;
  mbHeight_ = (setup.height + 15) / 16;
  unchanged_.assign(static_cast<std::size_t>(macroblocks()), X264_MBINFO_CONSTANT);
  x264_nal_t* nals = nullptr;
  int count = 0;
  if (x264.x264_encoder_headers(encoder_, &nals, &count) < 0) {
    error = "cannot start the x264 encoder: no headers";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t>& to = nals[i].i_type == NAL_SEI ? sei_ : headers_;
    to.insert(to.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
  }
  // A picture is written here only where x264 hands each frame back as it takes it, so that
  // the packets stay in order.
  if (x264.x264_encoder_maximum_delayed_frames(encoder_) == 0) {
    skip_ = SkipSyntaxOf(headers_.data(), headers_.size());
    if (skip_ && skip_->macroblocks != static_cast<uint32_t>(macroblocks())) skip_.reset();
  }
  return true;
}

bool X264Encoder::Hold(const uint8_t* const planes[3], const int strides[3], int64_t pts, PacketList& out,
                       std::string& error) {
  if (skip_) return Repeat(pts, out, error);
  return Encode(planes, strides, unchanged_.data(), pts, false, out, error);
}

bool X264Encoder::Repeat(int64_t pts, PacketList& out, std::string& error) {
  const std::vector<uint8_t> bytes = SkippedPicture(*skip_, sinceKey_ & ((1u << skip_->log2MaxFrameNum) - 1));
  ++sinceKey_;
  ++repeated_;
  ++heldBefore_;
  return Emit(bytes.data(), bytes.size(), pts, pts, false, out, error);
}

bool X264Encoder::Encode(const uint8_t* const planes[3], const int strides[3], const uint8_t* unchanged, int64_t pts,
                         bool heldNext, PacketList& out, std::string& error) {
  x264_picture_t in;
  x264.x264_picture_init(&in);
  in.img.i_csp = rgb_ ? X264_CSP_RGB : X264_CSP_I420;
  in.img.i_plane = rgb_ ? 1 : 3;
  for (int p = 0; p < in.img.i_plane; ++p) {
    in.img.plane[p] = const_cast<uint8_t*>(planes[p]);
    in.img.i_stride[p] = strides[p];
  }
  in.i_pts = pts;
  if (marks_) in.prop.mb_info = const_cast<uint8_t*>(unchanged);
  if (finerAroundHeld_ && skip_) {
    const float offset = HeldQuantiserOffset(heldBefore_, heldNext);
    if (offset != 0) {
      // Blocks known to be unchanged are skipped whatever their quantiser; told finer, x264
      // would code them again.
      offsets_.assign(static_cast<std::size_t>(macroblocks()), offset);
      for (std::size_t i = 0; unchanged && i < offsets_.size(); ++i) {
        if (unchanged[i] & X264_MBINFO_CONSTANT) offsets_[i] = 0;
      }
      in.prop.quant_offsets = offsets_.data();
    }
  }
  heldBefore_ = 0;
  x264_picture_t coded;
  x264_nal_t* nals = nullptr;
  int count = 0;
  const int bytes = x264.x264_encoder_encode(encoder_, &nals, &count, &in, &coded);
  if (bytes < 0) {
    error = "cannot encode a frame: x264 failed";
    return false;
  }
  return Take(bytes, nals, count, coded, out, error);
}

bool X264Encoder::Flush(PacketList& out, std::string& error) {
  while (x264.x264_encoder_delayed_frames(encoder_) > 0) {
    x264_picture_t coded;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int bytes = x264.x264_encoder_encode(encoder_, &nals, &count, nullptr, &coded);
    if (bytes < 0) {
      error = "cannot encode a frame: x264 failed";
      return false;
    }
    if (!Take(bytes, nals, count, coded, out, error)) return false;
  }
  return true;
}

bool X264Encoder::Take(int bytes, const x264_nal_t* nals, int count, const x264_picture_t& picture, PacketList& out,
                       std::string& error) {
  if (bytes == 0 || count == 0) return true;
  // x264 lays a frame's units out one after the other.
  const uint8_t* data = nals[0].p_payload;
  auto size = static_cast<std::size_t>(bytes);
  std::vector<uint8_t> renumbered;
  if (skip_) {
    // x264 numbers its own pictures; those written here come between.
    if (picture.i_type == X264_TYPE_IDR) sinceKey_ = repeated_ = 0;
    if (repeated_ > 0) {
      renumbered.assign(data, data + size);
      if (!AdvanceFrameNumbers(*skip_, repeated_, renumbered)) {
        error = "cannot encode a frame: x264 wrote a slice header that cannot be read";
        return false;
      }
      data = renumbered.data();
      size = renumbered.size();
    }
    ++sinceKey_;
  }
  return Emit(data, size, picture.i_pts, picture.i_dts, picture.b_keyframe != 0, out, error);
}

bool X264Encoder::Emit(const uint8_t* data, std::size_t size, int64_t pts, int64_t dts, bool key, PacketList& out,
                       std::string& error) {
  AVPacket* packet = Av().av_packet_alloc();
  if (!packet || Av().av_new_packet(packet, static_cast<int>(sei_.size() + size)) < 0) {
    Av().av_packet_free(&packet);
    error = "cannot encode: out of memory";
    return false;
  }
  // x264's version and settings go ahead of the stream's first picture.
  std::copy(sei_.begin(), sei_.end(), packet->data);
  std::memcpy(packet->data + sei_.size(), data, size);
  sei_.clear();
  packet->pts = pts;
  packet->dts = dts;
  if (key) packet->flags |= AV_PKT_FLAG_KEY;
  out.push_back(packet);
  return true;
}

}  // namespace tool
