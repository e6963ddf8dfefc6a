// How a video is encoded within the memory a capture may take: the codec, its threads, its encoders and their groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/output/output.h"

namespace tool {

// What a whole capture may take in memory unless told (--memory): 500 MB, or where the machine
// has more to spare, a quarter of the memory it has available as the capture starts, which
// many cores' encoders use (the upload on 15 cores runs in half the time with eight of them
// rather than two). Its encoders may take together all but kBesideEncoders: the rest of a
// capture (the sampled screens, the muxer, the libraries) comes to 40 to 60 MB.
inline constexpr int64_t kCaptureBytes = 500LL << 20;
inline constexpr int64_t kBesideEncoders = 110LL << 20;
// What --memory may say, in MB: enough for the rest of a capture and a small encoder, and no
// more than a machine could have.
inline constexpr int64_t kLeastMemoryMb = 200;
inline constexpr int64_t kMostMemoryMb = 1LL << 20;

// The budget of a capture not told otherwise, on a machine with available bytes to spare
// (AvailableBytes).
int64_t DefaultCaptureBytes(int64_t available);
// The memory the machine has available now (MemAvailable), in bytes; 0 where it cannot tell.
int64_t AvailableBytes();

// How a video of settings is encoded: the codec, its threads, and how frames are grouped.
struct VideoPlan {
  const char* codec;  // "x264" (H.264, straight through x264), or libavcodec's name of the encoder
  int threads;        // each encoder's own threads (they shape the stream, so never from the machine)
  int workers;        // encoders at work at once: the cores, as far as memory allows
  // A group of frames is encoded on its own from a key frame. Each changed frame costs 1000, a
  // held one heldCost; a group ends once it costs groupCost.
  int64_t heldCost;
  int64_t groupCost;
  std::size_t heldPacketBytes;  // what a group waiting its turn keeps of its packets in memory
  int64_t encoderBytes;         // what one encoder takes in memory, by the model of EncoderBytes
};
// captureBytes: what the whole capture may take.
VideoPlan PlanVideo(const OutputSettings& settings, unsigned cores, int64_t captureBytes);

// Frames past 2.5 megapixels, which the encoders set up for less memory and work.
bool LargeFrames(const OutputSettings& settings);

// What one encoder of settings with threads of its own takes in memory, as measured on every
// shape of frame (bench/README.md): a part for the frame as the codec pads it (whole blocks,
// and borders for motion to reach past the edges), which thin frames multiply, a part for the
// frames and packets at the output size, and a fixed part.
int64_t EncoderBytes(const OutputSettings& settings, int threads);

// The area a codec works on for a frame of width x height: H.264's whole macroblocks and
// x264's borders of 32 pixels, or VP9's blocks of 8 and libvpx's borders of 160, each row
// aligned as they align it.
int64_t PaddedArea(OutputKind kind, int width, int height);

// Why a video of settings cannot be made within captureBytes (what it would need against
// what a capture may take, without what to do), or empty when it can.
std::string MemoryProblem(const OutputSettings& settings, int64_t captureBytes);

}  // namespace tool
