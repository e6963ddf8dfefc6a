// A video's container by libavformat: the stamp in its comment, the groups' packets in order, a GIF's as one stream.
#include "lib/video/muxer.h"

#include <algorithm>
#include <cstring>

#include "lib/text_format.h"
#include "lib/video/group_encoder.h"
#include "lib/video/video_format.h"

namespace tool {

Muxer::~Muxer() {
  if (format_) {
    Av().avio_closep(&format_->pb);
    Av().avformat_free_context(format_);
  }
}

bool Muxer::Open(const OutputSettings& settings, const VideoPlan& plan, OutputFile& file, const std::string& stamp,
                 std::string& error) {
  settings_ = settings;
  gif_ = GifStream(stamp);
  target_ = file.target();
  const VideoFormat format = FormatOf(settings.kind);
  const std::string url = file.hiddenPath().empty() ? "pipe:" + std::to_string(file.fd()) : "file:" + file.hiddenPath();
  if (Av().avformat_alloc_output_context2(&format_, nullptr, format.muxer, url.c_str()) < 0 || !format_) {
    error = std::string("cannot write ") + format.muxer + " files: this libavformat has no such muxer";
    return false;
  }
  format_->flags |= AVFMT_FLAG_BITEXACT;
  // Matroska's global COMMENT tag, MP4's ©cmt; a GIF's goes into its first frame.
  if (settings.kind != OutputKind::kGif) Av().av_dict_set(&format_->metadata, "comment", stamp.c_str(), 0);
  globalHeader_ = (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  // The stream is described by an encoder set up as every group's will be.
  const std::unique_ptr<GroupEncoder> probe = MakeGroupEncoder(settings, plan, globalHeader_);
  if (!probe->Open(error)) return false;
  stream_ = Av().avformat_new_stream(format_, nullptr);
  if (!stream_) return OutOfMemory(error);
  if (!probe->Describe(stream_->codecpar)) return OutOfMemory(error);
  codecTimeBase_ = CodecTimeBase(settings);
  stream_->time_base = codecTimeBase_;
  stream_->avg_frame_rate = FrameRate(settings);
  stream_->sample_aspect_ratio = PixelAspectOf(settings);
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

bool Muxer::Write(PacketList& packets, std::string& error) {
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

bool Muxer::Finish(int64_t end, std::string& error) {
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

bool Muxer::GifFrame(AVPacket* packet, std::string& error) {
  if (!gif_.Next(packet->data, static_cast<std::size_t>(packet->size), gifBytes_)) {
    error = "cannot write " + Quoted(target_) + ": the GIF encoder made a frame that cannot be read";
    return false;
  }
  const int grow = static_cast<int>(gifBytes_.size()) - packet->size;
  if ((grow > 0 ? Av().av_grow_packet(packet, grow) : Av().av_packet_make_writable(packet)) < 0)
    return OutOfMemory(error);
  std::memcpy(packet->data, gifBytes_.data(), gifBytes_.size());
  packet->size = static_cast<int>(gifBytes_.size());
  std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return true;
}

bool Muxer::WriteFailed(int code, std::string& error) {
  error = "cannot write " + Quoted(target_) + ": " +
          (code < 0 && code > -4096 && AVUNERROR(code) < 4096 ? std::strerror(AVUNERROR(code)) : AvError(code));
  return false;
}

}  // namespace tool
