// A video read back through ffmpeg's libraries: its comment, and its pictures as RGB with the frames they stand at.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/files/input_file.h"
#include "lib/run/timing.h"
#include "lib/screen/image.h"
#include "lib/video/libav_library.h"

namespace tool {

struct DecodedFrame {
  int64_t frame = 0;                   // the frame of the file's rate it starts at, from 0
  std::shared_ptr<const Image> image;  // RGB, or planes (yuv()); the frame before's where its pixels are
};

class VideoReader {
 public:
  VideoReader() = default;
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // Opens path, a regular file only (read through its descriptor, never by name again), and the
  // decoder of its video stream; needs LoadLibav. False and error when it is no video that the
  // libraries can decode.
  bool Open(const std::string& path, std::string& error);

  // The file's comment (Matroska's COMMENT tag, MP4's comment, a GIF's comment extension), or "".
  std::string comment() const;
  int width() const;
  int height() const;
  // A GIF: a picture stays for as many frames as its delay lasts.
  bool gif() const;
  // H.264 in RGB, which the tool makes only losslessly.
  bool lossless() const;
  // YUV 4:2:0, whose pictures Next gives as they are: the planes Y, U and V one after the other,
  // each row as wide as its plane (an Image of the video's size whose pixels hold them).
  bool yuv() const;
  const char* codecName() const;

  // The next picture, its start as a frame at rate. False at the end (error empty) or when it
  // cannot be decoded (error says why).
  bool Next(Rate rate, DecodedFrame& out, std::string& error);

 private:
  bool Receive(Rate rate, DecodedFrame& out, bool& got, std::string& error);
  bool ToRgb(const AVFrame* frame, Image& rgb, std::string& error);
  static void Planes(const AVFrame* frame, Image& planes);
  // Whether now's pixels are before's.
  bool Repeats(const AVFrame* now, const AVFrame* before) const;

  InputFile file_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* previous_ = nullptr;     // the picture before, which last_ is
  static constexpr int kBands = 4;  // of rows, converted side by side
  std::array<SwsContext*, kBands> sws_{};
  std::array<int, kBands> bandStart_{};
  std::array<int, kBands> bandRows_{};
  int chromaShift_ = 0;
  bool rgbLayout_ = false;  // planes of RGB, or a palette: no rows of chroma
  int fd_ = -1;             // the file's, for the reads of io_
  int stream_ = -1;
  int width_ = 0;  // what sws_ converts
  int height_ = 0;
  int pixelFormat_ = -1;
  bool draining_ = false;
  bool ended_ = false;
  std::shared_ptr<const Image> last_;
};

}  // namespace tool
