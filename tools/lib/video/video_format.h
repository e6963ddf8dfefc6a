// A video's settings as ffmpeg's libraries take them: its container and pixels, its time base, quality and pixel shape.
#pragma once

#include <cstdint>
#include <string>

#include "lib/output/output.h"
#include "lib/video/libav_library.h"

namespace tool {

// libavutil's words for an error code.
std::string AvError(int code);
// Sets error to what failed and libavutil's words for code; false.
bool AvFailed(const char* what, int code, std::string& error);
// Sets error to an encoder out of memory; false.
bool OutOfMemory(std::string& error);

// The container a kind of video goes in, and the pixels its encoder takes.
struct VideoFormat {
  const char* muxer;
  AVPixelFormat pixels;
};
VideoFormat FormatOf(OutputKind kind);

// A GIF counts in hundredths of a second; the others in frames.
inline constexpr AVRational kGifTimeBase{1, 100};
int64_t Hundredths(int64_t frames, Rate rate);
AVRational CodecTimeBase(const OutputSettings& settings);
AVRational FrameRate(const OutputSettings& settings);

// The quality of lossy video where --crf gives none.
int DefaultCrf(OutputKind kind);
int CrfOf(const OutputSettings& settings);

// The shape of a pixel that shows the frame's picture at 4:3.
AVRational PixelAspectOf(const OutputSettings& settings);

// Browsers and players read the colours of RGB converted with the BT.709 matrix, and tagged so:
// the tags of every YUV video here.
inline constexpr AVColorSpace kYuvColourSpace = AVCOL_SPC_BT709;
inline constexpr AVColorPrimaries kYuvPrimaries = AVCOL_PRI_BT709;
inline constexpr AVColorTransferCharacteristic kYuvTransfer = AVCOL_TRC_BT709;
inline constexpr AVColorRange kYuvRange = AVCOL_RANGE_MPEG;

// Gives frame buffers of width x height in format; YUV is black in limited range, which the
// bars keep, and the picture is drawn over its area. False when out of memory.
bool AllocateFrame(AVFrame* frame, int format, int width, int height);

}  // namespace tool
