// Videos in process: the run sampled once, groups of frames encoded by a pool of libavcodec encoders, one muxer.
#include "lib/capture/video_capture.h"

#include <malloc.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/capture/progress.h"
#include "lib/files/interrupt.h"
#include "lib/files/output_file.h"
#include "lib/files/process.h"
#include "lib/screen/console_font.h"
#include "lib/screen/frame_renderer.h"
#include "lib/screen/render.h"
#include "lib/text_format.h"
#include "lib/video/capture_stamp.h"
#include "lib/video/gif_stream.h"
#include "lib/video/group_queue.h"
#include "lib/video/libav_library.h"
#include "lib/video/memory_gate.h"
#include "lib/video/x264_encoder.h"
#include "lib/video/yuv_picture.h"

namespace tool {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Av().av_strerror(code, text, sizeof text);
  return text;
}

struct Format {
  const char* muxer;
  AVPixelFormat pixels;  // what the encoder takes
};

Format FormatOf(OutputKind kind) {
  switch (kind) {
    case OutputKind::kMkv:
      return {"matroska", AV_PIX_FMT_RGB24};
    case OutputKind::kMp4:
      return {"mp4", AV_PIX_FMT_YUV420P};
    case OutputKind::kWebm:
      return {"webm", AV_PIX_FMT_YUV420P};
    default:
      return {"gif", AV_PIX_FMT_PAL8};
  }
}

// A GIF counts in hundredths of a second.
constexpr AVRational kGifTimeBase{1, 100};
int64_t Hundredths(int64_t frames, Rate rate) { return (frames * 100 * rate.den * 2 + rate.num) / (2 * rate.num); }

AVRational CodecTimeBase(const OutputSettings& settings) {
  if (settings.kind == OutputKind::kGif) return kGifTimeBase;
  return AVRational{static_cast<int>(settings.rate.den), static_cast<int>(settings.rate.num)};
}

int DefaultCrf(OutputKind kind) { return kind == OutputKind::kWebm ? 24 : 16; }

// One encoder of a group of frames, from its key frame to its flush; every one is set up alike,
// so the groups' streams follow on from each other.
class GroupEncoder {
 public:
  GroupEncoder(const OutputSettings& settings, const VideoPlan& plan, bool globalHeader)
      : settings_(settings),
        plan_(plan),
        globalHeader_(globalHeader),
        format_(FormatOf(settings.kind)),
        yuv_(settings.width, settings.height, settings.pad) {}
  ~GroupEncoder() {
    Av().avfilter_graph_free(&graph_);
    Av().av_frame_free(&input_);
    Av().av_frame_free(&previous_);
    Av().av_frame_free(&filtered_);
    Av().avcodec_free_context(&context_);
  }
  GroupEncoder(const GroupEncoder&) = delete;
  GroupEncoder& operator=(const GroupEncoder&) = delete;

  bool Open(std::string& error) {
    const PictureArea area = PictureAreaFor(settings_.width, settings_.height, settings_.pad);
    PixelAspectFor(area.width, area.height, aspect_.num, aspect_.den);
    if (usesX264()) return OpenX264(error);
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
    context_->framerate = AVRational{static_cast<int>(settings_.rate.num), static_cast<int>(settings_.rate.den)};
    context_->thread_count = plan_.threads;
    context_->flags |= AV_CODEC_FLAG_BITEXACT;
    if (globalHeader_) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // One key frame a group: the group's first.
    context_->gop_size = 1 << 30;
    AVDictionary* options = nullptr;
    const std::string crf = std::to_string(settings_.crf >= 0 ? settings_.crf : DefaultCrf(settings_.kind));
    switch (settings_.kind) {
      case OutputKind::kWebm:
        Av().av_dict_set(&options, "crf", crf.c_str(), 0);
        Av().av_dict_set(&options, "deadline", "good", 0);
        Av().av_dict_set(&options, "cpu-used", "5", 0);
        Av().av_dict_set(&options, "row-mt", "1", 0);
        Av().av_dict_set(&options, "tile-columns", "2", 0);
        // No frames held back for a look ahead: each group is encoded once through, and libvpx's
        // queue of 25 frames cost a hundred megabytes at 1600x1200 for the same bytes.
        Av().av_dict_set(&options, "lag-in-frames", "0", 0);
        context_->bit_rate = 0;
        break;
      default:
        break;
    }
    if (format_.pixels == AV_PIX_FMT_YUV420P) {
      // Browsers and players read the colours of RGB converted with the BT.709 matrix, and tagged so.
      context_->colorspace = AVCOL_SPC_BT709;
      context_->color_primaries = AVCOL_PRI_BT709;
      context_->color_trc = AVCOL_TRC_BT709;
      context_->color_range = AVCOL_RANGE_MPEG;
    }
    const int opened = Av().avcodec_open2(context_, codec, &options);
    Av().av_dict_free(&options);
    if (opened < 0) {
      error = std::string("cannot start the ") + plan_.codec + " encoder: " + AvError(opened);
      return false;
    }
    if (!AllocateFrame(input_, settings_.kind == OutputKind::kGif ? AV_PIX_FMT_RGB24 : format_.pixels))
      return OutOfMemory(error);
    if (settings_.kind == OutputKind::kGif && !OpenPaletteGraph(error)) return false;
    return true;
  }

  // The stream as the container describes it, for an encoder that has been opened.
  bool Describe(AVCodecParameters* parameters) const {
    if (!usesX264()) return Av().avcodec_parameters_from_context(parameters, context_) >= 0;
    const std::vector<uint8_t>& headers = x264_.headers();
    parameters->extradata = static_cast<uint8_t*>(Av().av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata) return false;
    std::memcpy(parameters->extradata, headers.data(), headers.size());
    parameters->extradata_size = static_cast<int>(headers.size());
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_H264;
    parameters->format = format_.pixels;
    parameters->width = settings_.width;
    parameters->height = settings_.height;
    parameters->sample_aspect_ratio = aspect_;
    parameters->video_delay = x264_.delay();
    if (format_.pixels == AV_PIX_FMT_YUV420P) {
      parameters->color_space = AVCOL_SPC_BT709;
      parameters->color_primaries = AVCOL_PRI_BT709;
      parameters->color_trc = AVCOL_TRC_BT709;
      parameters->color_range = AVCOL_RANGE_MPEG;
    }
    return true;
  }
  AVRational timeBase() const { return CodecTimeBase(settings_); }
  AVRational frameRate() const {
    return AVRational{static_cast<int>(settings_.rate.num), static_cast<int>(settings_.rate.den)};
  }
  AVRational aspect() const { return aspect_; }

  // Whether Encode takes the screen at its own size (YUV video), rather than RGB frames.
  bool takesSource() const { return format_.pixels == AV_PIX_FMT_YUV420P; }

  // frame: RGB at the output size, or with takesSource the screen at its own size (indexed);
  // same: it equals the frame before, and goes in again as it was (a GIF lengthens its frame
  // instead). pts in the codec's time base.
  // heldNext: the frame after this one is the same screen.
  bool Encode(const Image& frame, bool same, bool heldNext, int64_t pts, PacketList& out, std::string& error) {
    if (usesX264()) return EncodeX264(frame, same, heldNext, pts, out, error);
    if (same && settings_.kind == OutputKind::kGif) return true;
    if (!same) {
      const int made = Av().av_frame_make_writable(input_);
      if (made < 0) return Failed("cannot encode a frame", made, error);
      if (takesSource()) {
        if (!ToYuv(frame, error)) return false;
      } else {
        const std::size_t rowBytes = static_cast<std::size_t>(settings_.width) * 3;
        for (int y = 0; y < settings_.height; ++y) {
          std::memcpy(input_->data[0] + static_cast<std::ptrdiff_t>(y) * input_->linesize[0],
                      frame.pixels.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        }
      }
    }
    input_->pts = pts;
    if (graph_) {
      const int added = Av().av_buffersrc_add_frame_flags(source_, input_, AV_BUFFERSRC_FLAG_KEEP_REF);
      if (added < 0) return Failed("cannot make the GIF's palette", added, error);
      return Drain(out, error);
    }
    return Send(input_, out, error);
  }

  bool Flush(PacketList& out, std::string& error) {
    if (usesX264()) return x264_.Flush(out, error);
    if (graph_) {
      const int ended = Av().av_buffersrc_add_frame_flags(source_, nullptr, 0);
      if (ended < 0) return Failed("cannot make the GIF's palette", ended, error);
      if (!Drain(out, error)) return false;
    }
    return Send(nullptr, out, error);
  }

 private:
  // H.264 goes to x264 itself, told which blocks of each frame are as they were.
  bool usesX264() const { return settings_.kind == OutputKind::kMkv || settings_.kind == OutputKind::kMp4; }

  bool OpenX264(std::string& error) {
    X264Setup setup;
    setup.width = settings_.width;
    setup.height = settings_.height;
    setup.rgb = settings_.kind == OutputKind::kMkv;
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
      setup.crf = settings_.crf >= 0 ? settings_.crf : DefaultCrf(settings_.kind);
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
    if (!input_ || !previous_ || !AllocateFrame(input_, AV_PIX_FMT_YUV420P) ||
        !AllocateFrame(previous_, AV_PIX_FMT_YUV420P))
      return OutOfMemory(error);
    return true;
  }

  // A frame of the output's size; YUV is black in limited range, which the bars keep, and the
  // picture is drawn over its area.
  bool AllocateFrame(AVFrame* frame, int format) {
    frame->format = format;
    frame->width = settings_.width;
    frame->height = settings_.height;
    if (Av().av_frame_get_buffer(frame, 0) < 0) return false;
    if (format == AV_PIX_FMT_YUV420P) {
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? settings_.height : (settings_.height + 1) / 2;
        std::memset(frame->data[plane], plane == 0 ? 16 : 128,
                    static_cast<std::size_t>(frame->linesize[plane]) * static_cast<std::size_t>(rows));
      }
    }
    return true;
  }

  bool EncodeX264(const Image& frame, bool same, bool heldNext, int64_t pts, PacketList& out, std::string& error) {
    const bool first = !encodedAny_;
    encodedAny_ = true;
    const uint8_t* mask = nullptr;
    if (settings_.kind == OutputKind::kMkv) {
      const int stride = settings_.width * 3;
      const uint8_t* before[3] = {previousRgb_.data(), nullptr, nullptr};
      const int strides[3] = {stride, 0, 0};
      if (same && !first) return x264_.Hold(before, strides, pts, out, error);
      const uint8_t* now[3] = {frame.pixels.data(), nullptr, nullptr};
      if (!first) mask = Mark(now, before, strides);
      std::memcpy(previousRgb_.data(), frame.pixels.data(), previousRgb_.size());
      return x264_.Encode(before, strides, mask, pts, heldNext, out, error);
    }
    if (same && !first) {
      const uint8_t* planes[3] = {previous_->data[0], previous_->data[1], previous_->data[2]};
      return x264_.Hold(planes, previous_->linesize, pts, out, error);
    }
    if (!ToYuv(frame, error)) return false;
    const uint8_t* now[3] = {input_->data[0], input_->data[1], input_->data[2]};
    const uint8_t* before[3] = {previous_->data[0], previous_->data[1], previous_->data[2]};
    if (!first) mask = Mark(now, before, input_->linesize);
    std::swap(input_, previous_);
    const uint8_t* planes[3] = {previous_->data[0], previous_->data[1], previous_->data[2]};
    return x264_.Encode(planes, previous_->linesize, mask, pts, heldNext, out, error);
  }

  // The blocks of now that are as they were, kept until the encoder closes (x264 may still
  // hold the frame).
  const uint8_t* Mark(const uint8_t* const now[3], const uint8_t* const before[3], const int strides[3]) {
    std::vector<uint8_t>& mask = masks_.emplace_back();
    const bool rgb = settings_.kind == OutputKind::kMkv;
    if (!LargeFrames(settings_)) {
      MarkUnchanged(now, before, strides, settings_.width, settings_.height, rgb, mask);
      return mask.data();
    }
    // A large frame is tens of megabytes to compare, which the encoder's threads would wait
    // for: its rows of blocks in four parts side by side.
    const int rows = (settings_.height + 15) / 16;
    mask.assign(static_cast<std::size_t>((settings_.width + 15) / 16) * static_cast<std::size_t>(rows),
                X264_MBINFO_CONSTANT);
    const auto part = [&](int i) {
      MarkUnchangedRows(now, before, strides, settings_.width, settings_.height, rgb, rows * i / 4, rows * (i + 1) / 4,
                        mask.data());
    };
    SideBySide({[&] { part(0); }, [&] { part(1); }, [&] { part(2); }}, [&] { part(3); });
    return mask.data();
  }

  bool OutOfMemory(std::string& error) {
    error = "cannot encode: out of memory";
    return false;
  }

  bool Failed(const char* what, int code, std::string& error) {
    error = std::string(what) + ": " + AvError(code);
    return false;
  }

  bool ToYuv(const Image& screen, std::string& error) {
    return yuv_.Draw(screen, input_->data, input_->linesize) || OutOfMemory(error);
  }

  // A palette for each frame: a frame of the intro never has more than 256 colours, so none is
  // lost, and no frame waits for a palette of the whole video.
  bool OpenPaletteGraph(std::string& error) {
    graph_ = Av().avfilter_graph_alloc();
    filtered_ = Av().av_frame_alloc();
    if (!graph_ || !filtered_) return OutOfMemory(error);
    graph_->nb_threads = 1;
    const std::string args = "video_size=" + std::to_string(settings_.width) + "x" + std::to_string(settings_.height) +
                             ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGB24) +
                             ":time_base=1/100:pixel_aspect=" + std::to_string(aspect_.num) + "/" +
                             std::to_string(aspect_.den);
    int made = Av().avfilter_graph_create_filter(&source_, Av().avfilter_get_by_name("buffer"), "in", args.c_str(),
                                                 nullptr, graph_);
    if (made >= 0)
      made = Av().avfilter_graph_create_filter(&sink_, Av().avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                               graph_);
    AVFilterInOut* outputs = Av().avfilter_inout_alloc();
    AVFilterInOut* inputs = Av().avfilter_inout_alloc();
    if (made >= 0 && outputs && inputs) {
      outputs->name = Av().av_strdup("in");
      outputs->filter_ctx = source_;
      inputs->name = Av().av_strdup("out");
      inputs->filter_ctx = sink_;
      made = Av().avfilter_graph_parse_ptr(
          graph_,
          "split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];[b][p]paletteuse=new=1:dither=none",
          &inputs, &outputs, nullptr);
    } else if (made >= 0) {
      made = AVERROR(ENOMEM);
    }
    Av().avfilter_inout_free(&inputs);
    Av().avfilter_inout_free(&outputs);
    if (made >= 0) made = Av().avfilter_graph_config(graph_, nullptr);
    if (made < 0) return Failed("cannot make the GIF's palette", made, error);
    return true;
  }

  bool Drain(PacketList& out, std::string& error) {
    for (;;) {
      const int got = Av().av_buffersink_get_frame(sink_, filtered_);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return Failed("cannot make the GIF's palette", got, error);
      const bool sent = Send(filtered_, out, error);
      Av().av_frame_unref(filtered_);
      if (!sent) return false;
    }
  }

  bool Send(const AVFrame* frame, PacketList& out, std::string& error) {
    int sent = Av().avcodec_send_frame(context_, frame);
    if (sent < 0) return Failed("cannot encode a frame", sent, error);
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
        return Failed("cannot encode a frame", got, error);
      }
      out.push_back(packet);
    }
  }

  const OutputSettings& settings_;
  const VideoPlan& plan_;
  bool globalHeader_;
  Format format_;
  AVRational aspect_{1, 1};
  AVCodecContext* context_ = nullptr;
  AVFrame* input_ = nullptr;
  // x264's: the frame before, which a held frame is encoded again from, and the masks of
  // unchanged blocks.
  X264Encoder x264_;
  bool encodedAny_ = false;
  AVFrame* previous_ = nullptr;
  std::vector<uint8_t> previousRgb_;
  std::deque<std::vector<uint8_t>> masks_;
  YuvPicture yuv_;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* filtered_ = nullptr;
};

// The container: its header from an encoder set up as every group's is, then the groups'
// packets in order, then its trailer.
class Muxer {
 public:
  ~Muxer() {
    if (format_) {
      Av().avio_closep(&format_->pb);
      Av().avformat_free_context(format_);
    }
  }

  // stamp: what made the file (capture_stamp.h), for its comment.
  bool Open(const OutputSettings& settings, const VideoPlan& plan, OutputFile& file, const std::string& stamp,
            std::string& error) {
    settings_ = settings;
    gif_ = GifStream(stamp);
    target_ = file.target();
    const Format format = FormatOf(settings.kind);
    const std::string url =
        file.hiddenPath().empty() ? "pipe:" + std::to_string(file.fd()) : "file:" + file.hiddenPath();
    if (Av().avformat_alloc_output_context2(&format_, nullptr, format.muxer, url.c_str()) < 0 || !format_) {
      error = std::string("cannot write ") + format.muxer + " files: this libavformat has no such muxer";
      return false;
    }
    format_->flags |= AVFMT_FLAG_BITEXACT;
    // Matroska's global COMMENT tag, MP4's ©cmt; a GIF's goes into its first frame.
    if (settings.kind != OutputKind::kGif) Av().av_dict_set(&format_->metadata, "comment", stamp.c_str(), 0);
    globalHeader_ = (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    GroupEncoder probe(settings, plan, globalHeader_);
    if (!probe.Open(error)) return false;
    stream_ = Av().avformat_new_stream(format_, nullptr);
    if (!stream_) {
      error = "cannot encode: out of memory";
      return false;
    }
    if (!probe.Describe(stream_->codecpar)) {
      error = "cannot encode: out of memory";
      return false;
    }
    codecTimeBase_ = probe.timeBase();
    stream_->time_base = codecTimeBase_;
    stream_->avg_frame_rate = probe.frameRate();
    stream_->sample_aspect_ratio = probe.aspect();
    // The one track is the one to play: Matroska's muxer otherwise writes "Default track" 0,
    // which players and editors may take as a track to leave off.
    stream_->disposition = AV_DISPOSITION_DEFAULT;
    const int opened = Av().avio_open(&format_->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) return WriteFailed(opened, error);
    AVDictionary* options = nullptr;
    if (settings.kind == OutputKind::kMp4) {
      // The index goes first so a browser can play while loading.
      Av().av_dict_set(&options, "movflags", "+faststart", 0);
      // A time scale of the rate's numerator gives every frame the same whole duration.
      if (settings.rate.num <= 1'000'000)
        Av().av_dict_set(&options, "video_track_timescale", std::to_string(settings.rate.num).c_str(), 0);
    }
    const int written = Av().avformat_write_header(format_, &options);
    Av().av_dict_free(&options);
    if (written < 0) return WriteFailed(written, error);
    return true;
  }

  bool globalHeader() const { return globalHeader_; }

  bool Write(PacketList& packets, std::string& error) {
    for (AVPacket* packet : packets) {
      if (settings_.kind == OutputKind::kGif && !GifFrame(packet, error)) return false;
      packet->stream_index = stream_->index;
      if (settings_.kind != OutputKind::kGif) packet->duration = 1;
      if (packet->pts != AV_NOPTS_VALUE) lastPts_ = std::max(lastPts_, packet->pts);
      Av().av_packet_rescale_ts(packet, codecTimeBase_, stream_->time_base);
      const int written = Av().av_write_frame(format_, packet);
      if (written < 0) return WriteFailed(written, error);
    }
    FreePackets(packets);
    return true;
  }

  // end: the first frame after the last, in the codec's time base.
  bool Finish(int64_t end, std::string& error) {
    if (settings_.kind == OutputKind::kGif && lastPts_ >= 0) {
      // The last picture stays for the rest of the capture.
      Av().av_opt_set_int(format_->priv_data, "final_delay", std::clamp<int64_t>(end - lastPts_, 1, 65535), 0);
    }
    const int written = Av().av_write_trailer(format_);
    if (written < 0) return WriteFailed(written, error);
    const int closed = Av().avio_closep(&format_->pb);
    if (closed < 0) return WriteFailed(closed, error);
    return true;
  }

 private:
  // The groups' packets made frames of one GIF stream (gif_stream.h).
  bool GifFrame(AVPacket* packet, std::string& error) {
    if (!gif_.Next(packet->data, static_cast<std::size_t>(packet->size), gifBytes_)) {
      error = "cannot write " + Quoted(target_) + ": the GIF encoder made a frame that cannot be read";
      return false;
    }
    const int grow = static_cast<int>(gifBytes_.size()) - packet->size;
    if ((grow > 0 ? Av().av_grow_packet(packet, grow) : Av().av_packet_make_writable(packet)) < 0) {
      error = "cannot encode: out of memory";
      return false;
    }
    std::memcpy(packet->data, gifBytes_.data(), gifBytes_.size());
    packet->size = static_cast<int>(gifBytes_.size());
    std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return true;
  }

  bool WriteFailed(int code, std::string& error) {
    error = "cannot write " + Quoted(target_) + ": " +
            (code < 0 && code > -4096 && AVUNERROR(code) < 4096 ? std::strerror(AVUNERROR(code)) : AvError(code));
    return false;
  }

  OutputSettings settings_{};
  std::string target_;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  AVRational codecTimeBase_{1, 1};
  bool globalHeader_ = false;
  int64_t lastPts_ = -1;
  GifStream gif_{""};
  std::vector<uint8_t> gifBytes_;
};

// An encoder's share: groups until none is left, each from its key frame.
void EncodeGroups(const OutputSettings& settings, const VideoPlan& plan, bool globalHeader, int64_t firstFrame,
                  GroupQueue& queue, MemoryGate& gate, std::atomic<int64_t>& encoded) {
  while (Group* group = queue.Take()) {
    // No encoder starts that would take the capture past its memory: the group waits for one
    // to end, or goes without once the capture stops.
    if (!gate.Enter([&] { return queue.stopped(); }, [&] { return queue.oldest(group); })) {
      group->frames.clear();
      queue.Done(group);
      continue;
    }
    // Left once the encoder below is gone, and its memory with it.
    const MemoryGate::Turn turn(gate);
    GroupEncoder encoder(settings, plan, globalHeader);
    FrameRenderer renderer(settings.width, settings.height, true, false, settings.pad);
    std::string error;
    PacketList packets;
    if (encoder.Open(error)) {
      for (std::size_t i = 0; i < group->frames.size(); ++i) {
        FrameJob& job = group->frames[i];
        const bool heldNext = i + 1 < group->frames.size() && !group->frames[i + 1].changed;
        bool same = false;
        const Sample sample{job.frame, job.time, *job.screen, job.changed, "picture"};
        const Image* frame =
            encoder.takesSource() ? renderer.RenderSource(sample, same, error) : renderer.Render(sample, same, error);
        const int64_t pts = settings.kind == OutputKind::kGif ? Hundredths(job.frame - firstFrame, settings.rate)
                                                              : job.frame - firstFrame;
        if (!frame || !encoder.Encode(*frame, same, heldNext, pts, packets, error)) break;
        encoded.fetch_add(1, std::memory_order_relaxed);
        gate.Look();
        // The screen is let go once its last frame is encoded: a group holds only those to come.
        job.screen.reset();
        if (!queue.Add(group, packets)) break;
      }
      if (error.empty() && !queue.stopped() && encoder.Flush(packets, error)) queue.Add(group, packets);
    }
    FreePackets(packets);
    group->error = error;
    group->frames.clear();
    queue.Done(group);
  }
}

}  // namespace

bool CaptureVideo(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                  std::string& error) {
  const OutputSettings& settings = request.output;
  const VideoPlan plan = PlanVideo(settings, UsableCores());
  error = MemoryProblem(settings);
  if (!error.empty()) {
    error += std::string(": choose a smaller --size") + (settings.kind == OutputKind::kWebm ? ", or an .mp4" : "");
    return false;
  }
  if (!LoadLibav(error)) return false;
  // H.264 is x264's own; loaded here, before the encoders' threads start.
  if ((settings.kind == OutputKind::kMkv || settings.kind == OutputKind::kMp4) && !LoadX264(error)) return false;
  Av().av_log_set_level(AV_LOG_QUIET);
  // x264 asks for huge pages for each buffer of 2 MB or more, and a huge page is resident whole
  // once a byte of it is touched: its bitstream buffers, mostly unused, then cost 2 MB each.
  // Without them the encoders take 25 to 55 MB less in all, and are no slower.
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  // The encoders' frames are large and short-lived, each group's freed as the next one starts:
  // mapped and unmapped, rather than kept in each thread's heap, they are counted once.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::string dataSha256;
  if (!DataSetSha256(request.dataDir, dataSha256, error)) return false;
  const std::string stamp = FormatStamp(StampFor(dataSha256, options.firstFrame, options.endFrame, settings.rate,
                                                 settings.width, settings.height, settings.pad));
  OutputFile file;
  if (!file.Open(settings.path, error)) return false;
  Muxer muxer;
  if (!muxer.Open(settings, plan, file, stamp, error)) {
    file.Abandon();
    return false;
  }
  // The console font is read once here, before the encoders might each want it.
  std::string fontError;
  TextScreenFont(fontError);

  const int64_t total = options.endFrame - options.firstFrame;
  Progress progress(request.progress ? total : -1, settings.rate);
  std::atomic<int64_t> encoded{0};
  std::string spillFolder = file.folder();
  if (spillFolder.empty()) {
    // Standard output or a device: the temporary folder.
    const char* tmp = getenv("TMPDIR");
    spillFolder = tmp && *tmp ? tmp : "/tmp";
  }
  GroupQueue queue(static_cast<std::size_t>(plan.workers) * 2, plan.heldPacketBytes, spillFolder);
  // The encoders start only while the capture stays within its memory, with a little to
  // spare for what the sampler and the muxer hold; from what it takes now, before them.
  MemoryGate gate(kCaptureBytes - (20 << 20), plan.encoderBytes);
  std::vector<std::thread> workers;
  for (int w = 0; w < plan.workers; ++w) {
    workers.emplace_back(EncodeGroups, std::cref(settings), std::cref(plan), muxer.globalHeader(), options.firstFrame,
                         std::ref(queue), std::ref(gate), std::ref(encoded));
  }
  // The muxer takes every group that is done, in order.
  const auto mux = [&]() -> bool {
    PacketList packets;
    bool ended = false;
    std::string groupError;
    while (queue.TakeOldest(packets, ended, groupError)) {
      if (!groupError.empty()) {
        FreePackets(packets);
        error = groupError;
        return false;
      }
      if (!muxer.Write(packets, error)) {
        FreePackets(packets);
        return false;
      }
      if (!ended) break;
    }
    progress.Update(encoded.load(std::memory_order_relaxed));
    return true;
  };
  auto group = std::make_unique<Group>();
  std::shared_ptr<const vga::Snapshot> screen;
  report.frames = 0;
  const SampleResult result = SampleRun(options, [&](const Sample& sample) {
    if (Interrupted()) {
      error = "interrupted";
      return false;
    }
    // A group ends once it holds its share of work, counted in changed frames and held ones; a
    // GIF's only where a new picture comes, since there a held one is a single frame.
    if (group->cost >= plan.groupCost && (sample.changed || settings.kind != OutputKind::kGif)) {
      if (!queue.Submit(std::move(group), mux)) {
        if (error.empty()) error = Interrupted() ? "interrupted" : "the encoders stopped";
        return false;
      }
      group = std::make_unique<Group>();
    }
    if (sample.changed || !screen) screen = std::make_shared<const vga::Snapshot>(sample.screen);
    group->cost += sample.changed || group->frames.empty() ? 1000 : plan.heldCost;
    group->frames.push_back(FrameJob{sample.frame, sample.time, screen, sample.changed});
    ++report.frames;
    return true;
  });
  report.exitCode = result.exitCode;
  report.output = result.output;
  if (error.empty() && report.frames != total) error = "the run gave fewer frames than it should";
  if (error.empty() && !group->frames.empty() && !queue.Submit(std::move(group), mux)) {
    if (error.empty()) error = Interrupted() ? "interrupted" : "the encoders stopped";
  }
  queue.Close();
  while (error.empty()) {
    if (!mux()) break;
    if (Interrupted()) error = "interrupted";
    if (!queue.WaitForMore()) break;
  }
  if (!error.empty()) queue.Stop();
  for (std::thread& worker : workers) worker.join();
  if (error.empty() && Interrupted()) error = "interrupted";
  const int64_t end = settings.kind == OutputKind::kGif ? Hundredths(total, settings.rate) : total;
  if (!error.empty() || !muxer.Finish(end, error) || !file.Commit(error)) {
    file.Abandon();
    return false;
  }
  progress.Done();
  return true;
}

}  // namespace tool
