// A video's settings as ffmpeg's libraries take them, from the capture's own.
#include "lib/video/video_format.h"

#include <cstring>

#include "lib/screen/render.h"

namespace tool {

// Turns a capture's output settings into the values libav takes, each worked out from its
// arguments with no state kept here, and words failures so that a caller can fill in error and
// return false in one statement.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Av().av_strerror(code, text, sizeof text);
  return text;
}

bool AvFailed(const char* what, int code, std::string& error) {
  error = std::string(what) + ": " + AvError(code);
  return false;
}

bool OutOfMemory(std::string& error) {
  error = "cannot encode: out of memory";
  return false;
}

VideoFormat FormatOf(OutputKind kind) {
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

// Adding half the divisor before dividing rounds to the nearest hundredth, halves upward. At 30/1,
// frame 1 gives (200 + 30) / 60 = 3 and frame 2 gives (400 + 30) / 60 = 7.
int64_t Hundredths(int64_t frames, Rate rate) { return (frames * 100 * rate.den * 2 + rate.num) / (2 * rate.num); }

AVRational CodecTimeBase(const OutputSettings& settings) {
  if (settings.kind == OutputKind::kGif) return kGifTimeBase;
  return AVRational{static_cast<int>(settings.rate.den), static_cast<int>(settings.rate.num)};
}

AVRational FrameRate(const OutputSettings& settings) {
  return AVRational{static_cast<int>(settings.rate.num), static_cast<int>(settings.rate.den)};
}

int DefaultCrf(OutputKind kind) { return kind == OutputKind::kWebm ? 24 : 16; }

// A negative crf stands for none given; 0 is a setting of its own and is kept.
int CrfOf(const OutputSettings& settings) { return settings.crf >= 0 ? settings.crf : DefaultCrf(settings.kind); }

AVRational PixelAspectOf(const OutputSettings& settings) {
  const platform::Area area = PictureAreaFor(settings.width, settings.height, settings.pad);
  AVRational aspect{1, 1};
  PixelAspectFor(area.width, area.height, aspect.num, aspect.den);
  return aspect;
}

bool AllocateFrame(AVFrame* frame, int format, int width, int height) {
  frame->format = format;
  frame->width = width;
  frame->height = height;
  // The buffer is sized from the three fields above, so they must be set first.
  if (Av().av_frame_get_buffer(frame, 0) < 0) return false;
  if (format == AV_PIX_FMT_YUV420P) {
    for (int plane = 0; plane < 3; ++plane) {
      // Chroma rows round up, so that a height of 5 has 3 of them.
      const int rows = plane == 0 ? height : (height + 1) / 2;
      std::memset(frame->data[plane], plane == 0 ? 16 : 128,
                  static_cast<std::size_t>(frame->linesize[plane]) * static_cast<std::size_t>(rows));
    }
  }
  return true;
}

}  // namespace tool
