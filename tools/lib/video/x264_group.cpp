// A group's H.264 straight through x264: its settings for each output, the frame before, the blocks that did not
// change.
#include <cstring>
#include <vector>

#include "lib/video/group_encoder.h"
#include "lib/video/unchanged_blocks.h"
#include "lib/video/video_format.h"
#include "lib/video/x264_encoder.h"
#include "lib/video/yuv_picture.h"

namespace tool {
namespace {

class X264Group final : public GroupEncoder {
 public:
  X264Group(const OutputSettings& settings, const VideoPlan& plan)
      : settings_(settings),
        plan_(plan),
        aspect_(PixelAspectOf(settings)),
        rgb_(settings.kind == OutputKind::kMkv),
        marks_(settings.width, settings.height, rgb_, LargeFrames(settings)),
        yuv_(settings.width, settings.height, settings.pad) {}
  ~X264Group() override {
    Av().av_frame_free(&input_);
    Av().av_frame_free(&previous_);
  }

  bool Open(std::string& error) override {
    X264Setup setup;
    setup.width = settings_.width;
    setup.height = settings_.height;
    setup.rgb = rgb_;
    setup.threads = plan_.threads;
    setup.rateNum = static_cast<int>(settings_.rate.num);
    setup.rateDen = static_cast<int>(settings_.rate.den);
    setup.aspectX = aspect_.num;
    setup.aspectY = aspect_.den;
    // The encoder's threads on slices of each frame where it has more than one: frame threads
    // would each hold frames of their own, slices share the encoder's.
    const std::string sliced = plan_.threads > 1 ? ":sliced-threads=1" : "";
    if (setup.rgb) {
      // Lossless RGB. Blocks known to be unchanged are skipped without a look, so a held frame
      // is a few bytes. Small frames have their modes chosen by rate and distortion (subme 6):
      // the static then costs a quarter fewer bytes. Large ones go without (subme 0), which
      // keeps no half-pixel planes (25 MB less a frame of 1600x1200) and does half the work, at
      // 4 % more bytes.
      setup.qp = 0;
      setup.preset = "ultrafast";
      setup.params = std::string(plan_.threads > 1 ? "subme=0" : "subme=6") + sliced;
    } else {
      setup.crf = CrfOf(settings_);
      // veryfast without its look-ahead and macroblock tree, which hold frames of their own: the
      // pictures come out no worse (at 1600x1200 a PSNR of 38.90 dB against the lossless frames,
      // 38.87 with them), at about a third more bytes. Large frames without B-frames too, which
      // wait in the encoder: the same PSNR again (35.29 dB over 20 to 50 s at 1600x1200, in
      // YUV), a fifth less work and two thirds of the memory, at 8 % more bytes. Past 2.5
      // megapixels even that is too much: ultrafast, but with CABAC and 8x8 transforms, which
      // make it High profile, as video sites take best (the held pictures are CABAC too). Its
      // pictures are the same (ultrafast's choices do not weigh bits), in fewer bytes: for the
      // upload 141 MB against 189 over the whole run, 4.8 against 10.9 from 20 to 50 s, at a
      // PSNR of 35.42 dB either way there, for 3 to 6 % more work.
      const bool large = LargeFrames(settings_);
      setup.preset = large ? "ultrafast" : "veryfast";
      setup.params = std::string("rc-lookahead=0:mbtree=0:sync-lookahead=0") + (plan_.threads > 1 ? ":bframes=0" : "") +
                     (large ? ":cabac=1:8x8dct=1" : "") + sliced;
      // x264 never sees the held frames written without it, which it would have spent on
      // improving the picture they hold: that picture is coded finer instead. The upload
      // (ultrafast, which improves next to nothing) goes without.
      setup.finerAroundHeld = !LargeFrames(settings_);
    }
    if (!x264_.Open(setup, error)) return false;
    if (setup.rgb) {
      previousRgb_.resize(static_cast<std::size_t>(settings_.width) * static_cast<std::size_t>(settings_.height) * 3);
      return true;
    }
    input_ = Av().av_frame_alloc();
    previous_ = Av().av_frame_alloc();
    if (!input_ || !previous_ || !AllocateFrame(input_, AV_PIX_FMT_YUV420P, settings_.width, settings_.height) ||
        !AllocateFrame(previous_, AV_PIX_FMT_YUV420P, settings_.width, settings_.height))
      return OutOfMemory(error);
    return true;
  }

  bool Describe(AVCodecParameters* parameters) const override {
    const std::vector<uint8_t>& headers = x264_.headers();
    parameters->extradata = static_cast<uint8_t*>(Av().av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata) return false;
    std::memcpy(parameters->extradata, headers.data(), headers.size());
    parameters->extradata_size = static_cast<int>(headers.size());
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_H264;
    parameters->format = FormatOf(settings_.kind).pixels;
    parameters->width = settings_.width;
    parameters->height = settings_.height;
    parameters->sample_aspect_ratio = aspect_;
    parameters->video_delay = x264_.delay();
    if (!rgb_) {
      parameters->color_space = kYuvColourSpace;
      parameters->color_primaries = kYuvPrimaries;
      parameters->color_trc = kYuvTransfer;
      parameters->color_range = kYuvRange;
    }
    return true;
  }

  bool takesSource() const override { return !rgb_; }

  bool Encode(const Image& frame, bool same, bool heldNext, int64_t pts, PacketList& out, std::string& error) override {
    const bool first = !encodedAny_;
    encodedAny_ = true;
    const uint8_t* mask = nullptr;
    if (rgb_) {
      const int stride = settings_.width * 3;
      const uint8_t* before[3] = {previousRgb_.data(), nullptr, nullptr};
      const int strides[3] = {stride, 0, 0};
      if (same && !first) return x264_.Hold(before, strides, pts, out, error);
      const uint8_t* now[3] = {frame.pixels.data(), nullptr, nullptr};
      if (!first) mask = marks_.Mark(now, before, strides);
      std::memcpy(previousRgb_.data(), frame.pixels.data(), previousRgb_.size());
      return x264_.Encode(before, strides, mask, pts, heldNext, out, error);
    }
    if (same && !first) {
      const uint8_t* planes[3] = {previous_->data[0], previous_->data[1], previous_->data[2]};
      return x264_.Hold(planes, previous_->linesize, pts, out, error);
    }
    if (!yuv_.Draw(frame, input_->data, input_->linesize)) return OutOfMemory(error);
    const uint8_t* now[3] = {input_->data[0], input_->data[1], input_->data[2]};
    const uint8_t* before[3] = {previous_->data[0], previous_->data[1], previous_->data[2]};
    if (!first) mask = marks_.Mark(now, before, input_->linesize);
    std::swap(input_, previous_);
    const uint8_t* planes[3] = {previous_->data[0], previous_->data[1], previous_->data[2]};
    return x264_.Encode(planes, previous_->linesize, mask, pts, heldNext, out, error);
  }

  bool Flush(PacketList& out, std::string& error) override { return x264_.Flush(out, error); }

 private:
  const OutputSettings& settings_;
  const VideoPlan& plan_;
  AVRational aspect_;
  bool rgb_;
  // The masks of unchanged blocks live as long as the encoder, which may still read them.
  UnchangedBlocks marks_;
  X264Encoder x264_;
  bool encodedAny_ = false;
  // The frame before, which a held frame is encoded again from: RGB, or YUV (previous_), which
  // swaps with the frame being made (input_).
  std::vector<uint8_t> previousRgb_;
  AVFrame* input_ = nullptr;
  AVFrame* previous_ = nullptr;
  YuvPicture yuv_;
};

}  // namespace

std::unique_ptr<GroupEncoder> MakeX264Group(const OutputSettings& settings, const VideoPlan& plan) {
  return std::make_unique<X264Group>(settings, plan);
}

}  // namespace tool
