// A group's VP9 (.webm) or GIF through libavcodec's encoders, a GIF's frames each given a palette of its own.
#include <cstring>
#include <optional>

#include "lib/video/gif_palette.h"
#include "lib/video/group_encoder.h"
#include "lib/video/video_format.h"
#include "lib/video/yuv_picture.h"

namespace tool {
namespace {

class LibavGroup final : public GroupEncoder {
 public:
  LibavGroup(const OutputSettings& settings, const VideoPlan& plan, bool globalHeader)
      : settings_(settings),
        plan_(plan),
        globalHeader_(globalHeader),
        format_(FormatOf(settings.kind)),
        aspect_(PixelAspectOf(settings)),
        yuv_(settings.width, settings.height, settings.pad) {}
  ~LibavGroup() override {
    palette_.reset();
    Av().av_frame_free(&input_);
    Av().avcodec_free_context(&context_);
  }

  bool Open(std::string& error) override {
    const AVCodec* codec = Av().avcodec_find_encoder_by_name(plan_.codec);
    if (!codec) {
      error = std::string("this libavcodec has no ") + plan_.codec + " encoder (Debian's libavcodec59 has)";
      return false;
    }
    context_ = Av().avcodec_alloc_context3(codec);
    input_ = Av().av_frame_alloc();
    if (!context_ || !input_) return OutOfMemory(error);
    context_->width = settings_.width;
    context_->height = settings_.height;
    context_->sample_aspect_ratio = aspect_;
    context_->pix_fmt = format_.pixels;
    context_->time_base = CodecTimeBase(settings_);
    context_->framerate = FrameRate(settings_);
    context_->thread_count = plan_.threads;
    context_->flags |= AV_CODEC_FLAG_BITEXACT;
    if (globalHeader_) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // One key frame a group: the group's first.
    context_->gop_size = 1 << 30;
    AVDictionary* options = nullptr;
    if (settings_.kind == OutputKind::kWebm) {
      const std::string crf = std::to_string(CrfOf(settings_));
      Av().av_dict_set(&options, "crf", crf.c_str(), 0);
      Av().av_dict_set(&options, "deadline", "good", 0);
      Av().av_dict_set(&options, "cpu-used", "5", 0);
      Av().av_dict_set(&options, "row-mt", "1", 0);
      Av().av_dict_set(&options, "tile-columns", "2", 0);
      // No frames held back for a look ahead: each group is encoded once through, and libvpx's
      // queue of 25 frames cost a hundred megabytes at 1600x1200 for the same bytes.
      Av().av_dict_set(&options, "lag-in-frames", "0", 0);
      context_->bit_rate = 0;
    }
    if (takesSource()) {
      context_->colorspace = kYuvColourSpace;
      context_->color_primaries = kYuvPrimaries;
      context_->color_trc = kYuvTransfer;
      context_->color_range = kYuvRange;
    }
    const int opened = Av().avcodec_open2(context_, codec, &options);
    Av().av_dict_free(&options);
    if (opened < 0) {
      error = std::string("cannot start the ") + plan_.codec + " encoder: " + AvError(opened);
      return false;
    }
    const bool gif = settings_.kind == OutputKind::kGif;
    if (!AllocateFrame(input_, gif ? AV_PIX_FMT_RGB24 : format_.pixels, settings_.width, settings_.height))
      return OutOfMemory(error);
    if (gif) {
      palette_.emplace();
      if (!palette_->Open(settings_.width, settings_.height, aspect_, error)) return false;
    }
    return true;
  }

  bool Describe(AVCodecParameters* parameters) const override {
    return Av().avcodec_parameters_from_context(parameters, context_) >= 0;
  }

  bool takesSource() const override { return format_.pixels == AV_PIX_FMT_YUV420P; }

  bool Encode(const Image& frame, bool same, bool /*heldNext*/, int64_t pts, PacketList& out,
              std::string& error) override {
    // A GIF's frame lasts until the next one comes.
    if (same && settings_.kind == OutputKind::kGif) return true;
    if (!same) {
      const int made = Av().av_frame_make_writable(input_);
      if (made < 0) return AvFailed("cannot encode a frame", made, error);
      if (takesSource()) {
        if (!yuv_.Draw(frame, input_->data, input_->linesize)) return OutOfMemory(error);
      } else {
        const std::size_t rowBytes = static_cast<std::size_t>(settings_.width) * 3;
        for (int y = 0; y < settings_.height; ++y) {
          std::memcpy(input_->data[0] + static_cast<std::ptrdiff_t>(y) * input_->linesize[0],
                      frame.pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        }
      }
    }
    input_->pts = pts;
    if (palette_) return palette_->Filter(input_, Sender(out, error), error);
    return Send(input_, out, error);
  }

  bool Flush(PacketList& out, std::string& error) override {
    if (palette_ && !palette_->Filter(nullptr, Sender(out, error), error)) return false;
    return Send(nullptr, out, error);
  }

 private:
  std::function<bool(const AVFrame*)> Sender(PacketList& out, std::string& error) {
    return [this, &out, &error](const AVFrame* frame) { return Send(frame, out, error); };
  }

  // frame to the encoder (nullptr: the end), and every packet it has made since into out.
  bool Send(const AVFrame* frame, PacketList& out, std::string& error) {
    int sent = Av().avcodec_send_frame(context_, frame);
    if (sent < 0) return AvFailed("cannot encode a frame", sent, error);
    for (;;) {
      AVPacket* packet = Av().av_packet_alloc();
      if (!packet) return OutOfMemory(error);
      const int got = Av().avcodec_receive_packet(context_, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
        Av().av_packet_free(&packet);
        return true;
      }
      if (got < 0) {
        Av().av_packet_free(&packet);
        return AvFailed("cannot encode a frame", got, error);
      }
      out.push_back(packet);
    }
  }

  const OutputSettings& settings_;
  const VideoPlan& plan_;
  bool globalHeader_;
  VideoFormat format_;
  AVRational aspect_;
  AVCodecContext* context_ = nullptr;
  AVFrame* input_ = nullptr;
  YuvPicture yuv_;
  std::optional<GifPalette> palette_;  // a GIF's alone
};

}  // namespace

std::unique_ptr<GroupEncoder> MakeLibavGroup(const OutputSettings& settings, const VideoPlan& plan, bool globalHeader) {
  return std::make_unique<LibavGroup>(settings, plan, globalHeader);
}

}  // namespace tool
