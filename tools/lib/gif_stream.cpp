// The GIF encoders' packets made frames of one stream: a group's header taken off its first frame.
#include "lib/gif_stream.h"

#include <cstring>
#include <vector>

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

}  // namespace

std::size_t GifFrameWithoutHeader(uint8_t* packet, std::size_t size) {
  if (size < 6 || std::memcmp(packet, "GIF8", 4) != 0) return size;
  if (size < kHeaderBytes) return 0;
  const uint8_t screen = packet[10];
  const std::size_t global = PaletteBytes(screen);
  std::size_t at = kHeaderBytes + global;
  const std::size_t frame = at;
  // Extensions (the frame's graphic control among them) come before its picture, each a label
  // and blocks of data that end at an empty one.
  while (at < size && packet[at] == kExtension) {
    at += 2;
    while (at < size && packet[at] != 0) at += packet[at] + 1u;
    if (at >= size) return 0;
    ++at;
  }
  if (at + kImageDescriptorBytes > size || packet[at] != kImage) return 0;
  const std::size_t descriptor = at;
  uint8_t& packed = packet[descriptor + 9];
  if (packed & kHasPalette) {
    std::memmove(packet, packet + frame, size - frame);
    return size - frame;
  }
  if (!global) return 0;
  // The picture's colours were the global palette's: it becomes the picture's own, at its size.
  packed = static_cast<uint8_t>((packed & ~kPaletteSize) | kHasPalette | (screen & kPaletteSize));
  const std::size_t afterDescriptor = descriptor + kImageDescriptorBytes;
  std::vector<uint8_t> joined;
  joined.reserve(size - kHeaderBytes);
  joined.insert(joined.end(), packet + frame, packet + afterDescriptor);
  joined.insert(joined.end(), packet + kHeaderBytes, packet + kHeaderBytes + global);
  joined.insert(joined.end(), packet + afterDescriptor, packet + size);
  std::memcpy(packet, joined.data(), joined.size());
  return joined.size();
}

std::size_t GifHeaderBytes(const uint8_t* packet, std::size_t size) {
  if (size < kHeaderBytes || std::memcmp(packet, "GIF8", 4) != 0) return 0;
  const std::size_t bytes = kHeaderBytes + PaletteBytes(packet[10]);
  return bytes <= size ? bytes : 0;
}

std::vector<uint8_t> GifComment(std::string_view text) {
  std::vector<uint8_t> extension{kExtension, kCommentLabel};
  // In blocks of at most 255 bytes, each after its length, and an empty one.
  for (std::size_t at = 0; at < text.size(); at += 255) {
    const std::string_view block = text.substr(at, 255);
    extension.push_back(static_cast<uint8_t>(block.size()));
    extension.insert(extension.end(), block.begin(), block.end());
  }
  extension.push_back(0);
  return extension;
}

}  // namespace tool
