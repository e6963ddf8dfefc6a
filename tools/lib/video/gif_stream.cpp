// The GIF encoders' packets made frames of one stream: a group's header off its first frame, its palette onto the
// pictures that used it.
#include "lib/video/gif_stream.h"

#include <cstring>

namespace tool {
namespace {

constexpr std::size_t kHeaderBytes = 13;  // "GIF89a" and the logical screen descriptor
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kCommentLabel = 0xfe;
constexpr uint8_t kImage = 0x2c;
constexpr std::size_t kImageDescriptorBytes = 10;
constexpr uint8_t kHasPalette = 0x80;   // in the screen's and in an image's packed byte
constexpr uint8_t kPaletteSize = 0x07;  // 2^(n+1) colours

std::size_t PaletteBytes(uint8_t packed) { return (packed & kHasPalette) ? 3u << ((packed & kPaletteSize) + 1) : 0; }

bool HasHeader(const uint8_t* packet, std::size_t size) { return size >= 4 && std::memcmp(packet, "GIF8", 4) == 0; }

// Where the picture's descriptor starts, after the extensions before it (the frame's graphic
// control among them), each a label and blocks of data that end at an empty one; 0 when there
// is none to be read.
std::size_t DescriptorAt(const uint8_t* packet, std::size_t size, std::size_t at) {
  while (at < size && packet[at] == kExtension) {
    at += 2;
    while (at < size && packet[at] != 0) at += packet[at] + 1u;
    if (at >= size) return 0;
    ++at;
  }
  if (at + kImageDescriptorBytes > size || packet[at] != kImage) return 0;
  return at;
}

// The palette's size field for a palette of so many bytes (3 * 2^(n+1)).
uint8_t PaletteSizeField(std::size_t bytes) {
  uint8_t field = 0;
  while ((3u << (field + 1)) < bytes) ++field;
  return field;
}

}  // namespace

bool GifStream::Next(const uint8_t* packet, std::size_t size, std::vector<uint8_t>& out) {
  out.clear();
  std::size_t frame = 0;
  if (HasHeader(packet, size)) {
    if (size < kHeaderBytes) return false;
    const std::size_t global = PaletteBytes(packet[10]);
    frame = kHeaderBytes + global;
    if (frame > size) return false;
    if (!begun_) {
      // The stream's own header, and what made the file right after it.
      begun_ = true;
      out.assign(packet, packet + frame);
      const std::vector<uint8_t> comment = GifComment(comment_);
      out.insert(out.end(), comment.begin(), comment.end());
      if (!DescriptorAt(packet, size, frame)) return false;
      out.insert(out.end(), packet + frame, packet + size);
      return true;
    }
    firstGroup_ = false;
    groupPalette_.assign(packet + kHeaderBytes, packet + frame);
  } else if (!begun_) {
    return false;
  }
  const std::size_t descriptor = DescriptorAt(packet, size, frame);
  if (!descriptor) return false;
  const uint8_t packed = packet[descriptor + 9];
  if (firstGroup_ || (packed & kHasPalette)) {
    // Its colours are its own, or the stream's first palette is its group's.
    out.assign(packet + frame, packet + size);
    return true;
  }
  if (groupPalette_.empty()) return false;
  // The picture's colours were its group's global palette: it becomes the picture's own.
  const std::size_t afterDescriptor = descriptor + kImageDescriptorBytes;
  out.reserve(size - frame + groupPalette_.size());
  out.assign(packet + frame, packet + afterDescriptor);
  out.back() = static_cast<uint8_t>((packed & ~kPaletteSize) | kHasPalette | PaletteSizeField(groupPalette_.size()));
  out.insert(out.end(), groupPalette_.begin(), groupPalette_.end());
  out.insert(out.end(), packet + afterDescriptor, packet + size);
  return true;
}

std::vector<uint8_t> GifComment(const std::string& text) {
  std::vector<uint8_t> extension{kExtension, kCommentLabel};
  // In blocks of at most 255 bytes, each after its length, and an empty one.
  for (std::size_t at = 0; at < text.size(); at += 255) {
    const std::string block = text.substr(at, 255);
    extension.push_back(static_cast<uint8_t>(block.size()));
    extension.insert(extension.end(), block.begin(), block.end());
  }
  extension.push_back(0);
  return extension;
}

}  // namespace tool
