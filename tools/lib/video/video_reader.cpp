// Videos decoded by libavformat and libavcodec from the file's own descriptor, their pictures converted to RGB.
#include "lib/video/video_reader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <future>
#include <system_error>

#include "lib/text_format.h"

namespace tool {
namespace {

// Reads a video through callbacks on an open descriptor and hands out its pictures one at a time,
// each with its frame number at the caller's rate. Open must succeed before anything else is
// called, as the accessors and Next use the decoder it sets up. Next feeds packets to the decoder
// and Receive takes pictures from it; a picture equal to the one before shares its image, and
// others are unpacked by Planes or converted by ToRgb. The last picture, the converters and the
// end-of-stream flags carry over from call to call, so reading goes forward only.
constexpr int kIoBufferBytes = 1 << 16;

int ReadFromFile(void* opaque, uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  for (;;) {
    const ssize_t got = read(fd, buffer, static_cast<std::size_t>(size));
    if (got > 0) return static_cast<int>(got);
    // read's 0 at the end of the file has to become AVERROR_EOF, which is how libavformat learns
    // of the end.
    if (got == 0) return AVERROR_EOF;
    // A read interrupted by a signal has failed at nothing, so it is tried again.
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  // libavformat asks for the size through the seek callback. The position is put back afterwards,
  // or the next read would start at the end of the file.
  if (whence & AVSEEK_SIZE) {
    const off_t here = lseek(fd, 0, SEEK_CUR);
    const off_t end = lseek(fd, 0, SEEK_END);
    if (here < 0 || end < 0 || lseek(fd, here, SEEK_SET) < 0) return AVERROR(errno);
    return end;
  }
  // AVSEEK_FORCE is libavformat's own flag and lseek would refuse it, so it is masked off.
  const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

std::string AvText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Av().av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// The decoder and the demuxer go before io_, which the demuxer reads through. With custom I/O
// avformat_close_input leaves io_ alone, so it is freed here.
VideoReader::~VideoReader() {
  for (SwsContext* band : sws_) Av().sws_freeContext(band);
  Av().av_frame_free(&frame_);
  Av().av_frame_free(&previous_);
  Av().av_packet_free(&packet_);
  Av().avcodec_free_context(&decoder_);
  Av().avformat_close_input(&format_);
  if (io_) {
    // The buffer is freed through io_, not from a pointer kept since Open, because libavformat may
    // have replaced it; avio_context_free does not free it.
    Av().av_freep(&io_->buffer);
    Av().avio_context_free(&io_);
  }
}

bool VideoReader::Open(const std::string& path, std::string& error) {
  if (!file_.Open(path, error)) return false;
  const auto failed = [&](const std::string& why) {
    error = "cannot read " + Quoted(path) + ": " + why;
    return false;
  };
  auto* buffer = static_cast<uint8_t*>(Av().av_malloc(kIoBufferBytes));
  // The callbacks get the address of fd_, not its value, so it may be filled in below, before the
  // first read. The reader must stay at one address while io_ lives.
  if (buffer) io_ = Av().avio_alloc_context(buffer, kIoBufferBytes, 0, &fd_, ReadFromFile, nullptr, SeekInFile);
  if (!io_) {
    // Until a context has taken the buffer it still belongs to this function; av_free accepts
    // null.
    Av().av_free(buffer);
    return failed("out of memory");
  }
  fd_ = file_.fd();
  format_ = Av().avformat_alloc_context();
  if (!format_) return failed("out of memory");
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure this frees format_ and sets it to null, which the destructor's close accepts.
  int status = Av().avformat_open_input(&format_, "", nullptr, nullptr);
  if (status < 0) return failed("no video that ffmpeg's libraries read (" + AvText(status) + ")");
  status = Av().avformat_find_stream_info(format_, nullptr);
  if (status < 0) return failed(AvText(status));
  const AVCodec* codec = nullptr;
  stream_ = Av().av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream_ < 0 || !codec) return failed("it has no video stream that ffmpeg's libraries decode");
  decoder_ = Av().avcodec_alloc_context3(codec);
  packet_ = Av().av_packet_alloc();
  frame_ = Av().av_frame_alloc();
  previous_ = Av().av_frame_alloc();
  if (!decoder_ || !packet_ || !frame_ || !previous_) return failed("out of memory");
  const AVStream* stream = format_->streams[stream_];
  status = Av().avcodec_parameters_to_context(decoder_, stream->codecpar);
  if (status < 0) return failed(AvText(status));
  decoder_->pkt_timebase = stream->time_base;
  // Each of the decoder's threads holds pictures of its own: a few are fast enough, and keep a
  // 4K video's pictures to a hundred megabytes or so.
  decoder_->thread_count = 4;
  status = Av().avcodec_open2(decoder_, codec, nullptr);
  if (status < 0) return failed("cannot start its " + std::string(codec->name) + " decoder: " + AvText(status));
  return true;
}

// Empty when the container has no such entry.
std::string VideoReader::comment() const {
  const AVDictionaryEntry* entry = Av().av_dict_get(format_->metadata, "comment", nullptr, 0);
  return entry ? entry->value : "";
}

int VideoReader::width() const { return decoder_->width; }
int VideoReader::height() const { return decoder_->height; }
bool VideoReader::gif() const { return decoder_->codec_id == AV_CODEC_ID_GIF; }
// Judged by codec and pixel layout alone: H.264 in planar RGB counts, H.264 in YUV 4:2:0 does not.
bool VideoReader::lossless() const {
  return decoder_->codec_id == AV_CODEC_ID_H264 && (decoder_->pix_fmt == AV_PIX_FMT_GBRP);
}
bool VideoReader::yuv() const { return decoder_->pix_fmt == AV_PIX_FMT_YUV420P; }
const char* VideoReader::codecName() const { return decoder_->codec->name; }

// Returns false both at the end and on failure. Only a failure writes error, so a caller that
// tells them apart by it must pass it in empty.
bool VideoReader::Next(Rate rate, DecodedFrame& out, std::string& error) {
  for (;;) {
    bool got = false;
    // The decoder is emptied before it is fed, since one packet can yield several pictures and a
    // full decoder takes no more.
    if (!Receive(rate, out, got, error)) return false;
    if (got) return true;
    if (ended_) return false;
    // Nothing more can be fed once draining, so a decoder that still has no picture is taken as
    // finished; otherwise the loop would go on reading at the end of the file.
    if (draining_) {
      ended_ = true;
      continue;
    }
    const int read = Av().av_read_frame(format_, packet_);
    if (read == AVERROR_EOF) {
      draining_ = true;
      // A null packet tells the decoder that no more will come, so it releases the pictures it
      // holds back for reordering or in its threads.
      const int sent = Av().avcodec_send_packet(decoder_, nullptr);
      if (sent < 0 && sent != AVERROR_EOF) {
        error = "cannot decode the video: " + AvText(sent);
        return false;
      }
      continue;
    }
    if (read < 0) {
      error = "cannot read the video: " + AvText(read);
      return false;
    }
    if (packet_->stream_index == stream_) {
      const int sent = Av().avcodec_send_packet(decoder_, packet_);
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        Av().av_packet_unref(packet_);
        error = "cannot decode the video: " + AvText(sent);
        return false;
      }
    }
    // Runs for packets of other streams too, as av_read_frame gives a new reference each time; the
    // decoder keeps its own.
    Av().av_packet_unref(packet_);
  }
}

// True with got still false means that the decoder wants another packet or, with ended_ set, has
// no more pictures.
bool VideoReader::Receive(Rate rate, DecodedFrame& out, bool& got, std::string& error) {
  const int received = Av().avcodec_receive_frame(decoder_, frame_);
  if (received == AVERROR(EAGAIN)) return true;
  if (received == AVERROR_EOF) {
    ended_ = true;
    return true;
  }
  if (received < 0) {
    error = "cannot decode the video: " + AvText(received);
    return false;
  }
  const int64_t ts = frame_->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) {
    Av().av_frame_unref(frame_);
    error = "the video has a picture without a time";
    return false;
  }
  // The time as a frame at rate, to the nearest: ts * num / den seconds, rate.num / rate.den a second.
  const AVRational base = format_->streams[stream_]->time_base;
  // (a long double holds these products exactly: 64 bits of mantissa).
  const long double frames = static_cast<long double>(ts) * base.num * rate.num /
                             (static_cast<long double>(base.den) * static_cast<long double>(rate.den));
  // With a time base of 1/1000 and a rate of 30/1, ts 33 gives 0.99, so frame 1; in a GIF's
  // hundredths, ts 7 gives 2.1, so frame 2. Rounding undoes what the container's coarser clock
  // lost.
  out.frame = std::llround(frames);
  // A picture that repeats the one before (a held frame) is the same object, converted and
  // compared once.
  if (last_ && Repeats(frame_, previous_)) {
    out.image = last_;
  } else {
    auto image = std::make_shared<Image>();
    // An image holds planes exactly when yuv() is true and RGB when it is not, so yuv() tells how
    // to read its pixels. A frame that would break this is an error.
    if (frame_->format == AV_PIX_FMT_YUV420P && yuv()) {
      Planes(frame_, *image);
    } else if (yuv()) {
      Av().av_frame_unref(frame_);
      error = "the video's pictures change their kind";
      return false;
    } else if (!ToRgb(frame_, *image, error)) {
      Av().av_frame_unref(frame_);
      return false;
    }
    out.image = last_ = std::move(image);
  }
  // The swap keeps this picture's buffers for the next Repeats without a copy, and leaves frame_
  // empty for the decoder.
  Av().av_frame_unref(previous_);
  std::swap(frame_, previous_);
  got = true;
  return true;
}

// Compares visible bytes and stops at the first difference. A false answer for pictures that look
// alike costs only another conversion.
bool VideoReader::Repeats(const AVFrame* now, const AVFrame* before) const {
  if (now->format != before->format || now->width != before->width || now->height != before->height) return false;
  const auto format = static_cast<AVPixelFormat>(now->format);
  const AVPixFmtDescriptor* layout = Av().av_pix_fmt_desc_get(format);
  if (!layout) return false;
  for (int plane = 0; plane < 4 && now->data[plane]; ++plane) {
    if (!before->data[plane]) return false;
    // Plane 1 of a paletted picture is a table of 256 four-byte colours, not rows. It counts
    // because the same indices under another palette look different.
    if (plane == 1 && (layout->flags & AV_PIX_FMT_FLAG_PAL)) {
      if (std::memcmp(now->data[1], before->data[1], 256 * 4) != 0) return false;
      continue;
    }
    // Only the bytes of the width are compared, as linesize may include padding whose content
    // means nothing.
    const int bytes = Av().av_image_get_linesize(format, now->width, plane);
    const bool subsampled = (plane == 1 || plane == 2) && !(layout->flags & AV_PIX_FMT_FLAG_RGB);
    // Negating around the shift rounds up: 5 rows shifted by 1 give 3, where a plain shift would
    // give 2 and miss the last.
    const int rows = subsampled ? -((-now->height) >> layout->log2_chroma_h) : now->height;
    if (bytes <= 0) return false;
    for (int y = 0; y < rows; ++y) {
      if (std::memcmp(now->data[plane] + static_cast<std::ptrdiff_t>(y) * now->linesize[plane],
                      before->data[plane] + static_cast<std::ptrdiff_t>(y) * before->linesize[plane],
                      static_cast<std::size_t>(bytes)) != 0)
        return false;
    }
  }
  return true;
}

// Packs Y, then U, then V, without row padding and with odd chroma sizes rounded up: 5x3 takes 15
// + 6 + 6 = 27 bytes.
void VideoReader::Planes(const AVFrame* frame, Image& planes) {
  planes.width = frame->width;
  planes.height = frame->height;
  planes.pixels.clear();
  planes.pixels.reserve(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 3 / 2);
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? frame->width : (frame->width + 1) / 2;
    const int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      const uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
      planes.pixels.insert(planes.pixels.end(), row, row + width);
    }
  }
}

bool VideoReader::ToRgb(const AVFrame* frame, Image& rgb, std::string& error) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  // Converters are kept from picture to picture and made anew only when there are none or the
  // format or size changes.
  if (sws_[0] == nullptr || frame->format != pixelFormat_ || frame->width != width_ || frame->height != height_) {
    const AVPixFmtDescriptor* layout = Av().av_pix_fmt_desc_get(format);
    if (!layout) {
      error = "the video's pictures are of a kind that cannot be converted to RGB";
      return false;
    }
    // Bands of whole rows of chroma, the same for every machine so that the pictures are.
    const int step = 1 << layout->log2_chroma_h;
    // Rounded up to a multiple of step, so that no band starts inside a chroma row: with a step of
    // 2, 135 becomes 136. The last band takes what is left, and clamping to the height can leave a
    // band with no rows.
    const int rows = (frame->height / kBands + step - 1) / step * step;
    for (int band = 0; band < kBands; ++band) {
      Av().sws_freeContext(sws_[band]);
      sws_[band] = nullptr;
      bandStart_[band] = std::min(frame->height, band * rows);
      bandRows_[band] = band + 1 < kBands ? std::min(frame->height, (band + 1) * rows) - bandStart_[band]
                                          : frame->height - bandStart_[band];
      if (bandRows_[band] <= 0) continue;
      sws_[band] =
          Av().sws_getContext(frame->width, bandRows_[band], format, frame->width, bandRows_[band], AV_PIX_FMT_RGB24,
                              SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
      if (!sws_[band]) {
        error = "cannot convert the video's pictures to RGB";
        return false;
      }
      // YUV as the file tags it (the tool's own are BT.709 in limited range); RGB stays as it is.
      const int* from = Av().sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
      // The source's range follows its tag and the output is full range; 0 and the two 1 << 16
      // (1.0 in 16.16 fixed point) leave brightness, contrast and saturation unchanged.
      Av().sws_setColorspaceDetails(sws_[band], from, frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                    Av().sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    chromaShift_ = layout->log2_chroma_h;
    rgbLayout_ = (layout->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
    width_ = frame->width;
    height_ = frame->height;
    pixelFormat_ = frame->format;
  }
  rgb.width = frame->width;
  rgb.height = frame->height;
  rgb.pixels.resize(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 3);
  // The accurate conversion is most of verify's work: the bands side by side.
  const auto convert = [&](int band) {
    // A band without rows has no converter.
    if (!sws_[band]) return;
    const uint8_t* in[4] = {};
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
      const bool palette = plane == 1 && pixelFormat_ == AV_PIX_FMT_PAL8;
      // Chroma planes start at the band's row scaled down: luma row 136 is chroma row 68 in 4:2:0.
      // The palette is passed whole to every band.
      const int row = (plane == 1 || plane == 2) && !rgbLayout_ ? bandStart_[band] >> chromaShift_ : bandStart_[band];
      in[plane] =
          palette ? frame->data[plane] : frame->data[plane] + static_cast<std::ptrdiff_t>(row) * frame->linesize[plane];
    }
    // Each band writes its own rows of a buffer already at full size, so the threads need no lock.
    uint8_t* out[1] = {rgb.pixels.data() + static_cast<std::size_t>(bandStart_[band]) * frame->width * 3};
    const int strides[1] = {frame->width * 3};
    // The slice starts at 0 because each converter was made for its band's height alone and the
    // pointers are already moved to it.
    Av().sws_scale(sws_[band], in, frame->linesize, 0, bandRows_[band], out, strides);
  };
  std::array<std::future<void>, kBands - 1> others;
  for (int band = 1; band < kBands; ++band) {
    try {
      others[band - 1] = std::async(std::launch::async, convert, band);
    } catch (const std::system_error&) {
      // When no thread can be started the band is converted here, so the picture is still
      // complete.
      convert(band);
    }
  }
  convert(0);
  // The tasks hold references to this function's locals, so all must finish before it returns. A
  // band converted above left no valid future.
  for (std::future<void>& other : others) {
    if (other.valid()) other.get();
  }
  return true;
}

}  // namespace tool
