// One GIF stream from the packets of several GIF encoders: each group's frames go on as frames of the stream already
// begun, in their own colours, not as a GIF file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tool {

// libavcodec's GIF encoder opens its first packet with a GIF's own header: the signature, the
// logical screen and a global palette, which its later pictures use wherever their colours are
// the same (they then have no palette of their own). Every group of frames is its own encoder,
// so a stream that kept every group's packets as they are would be several GIFs glued
// together, which browsers stop at and most readers refuse.
//
// GifStream takes the packets of the groups in order. The stream's first packet keeps its
// header, and a comment extension follows it. A later group's header goes, and each of its
// pictures that has no palette of its own is given that group's global palette as its own, so
// that it shows its colours and not the stream's first.
class GifStream {
 public:
  explicit GifStream(std::string comment) : comment_(std::move(comment)) {}

  // The next packet as the stream's bytes, in out; false when it cannot be read as a GIF frame
  // (or a later group's first packet has no header).
  bool Next(const uint8_t* packet, std::size_t size, std::vector<uint8_t>& out);

 private:
  std::string comment_;
  bool begun_ = false;
  bool firstGroup_ = true;
  std::vector<uint8_t> groupPalette_;  // the global palette of the group that is being written
};

// A comment extension that holds text, which readers show as the file's comment.
std::vector<uint8_t> GifComment(const std::string& text);

}  // namespace tool
