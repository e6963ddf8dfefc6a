// One GIF stream from the packets of several GIF encoders: each group's first frame goes on as a frame of the
// stream already begun, not as a GIF file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tool {

// libavcodec's GIF encoder opens its first packet with a GIF's own header: the signature, the
// logical screen and a global palette. Every group of frames is its own encoder, so every
// group's first packet has one, and a stream that kept them would be several GIFs glued
// together, which browsers stop at and most readers refuse.
//
// Rewrites such a packet of size bytes in place as the frame alone: the header and global
// palette go, and where the frame's picture has no palette of its own, the global one becomes
// its local palette (it can only grow by that, never past what the header took). Returns the
// packet's new size; a packet that does not open with a header is left alone and keeps its
// size. 0 when the packet is not a GIF frame that can be read.
std::size_t GifFrameWithoutHeader(uint8_t* packet, std::size_t size);

// How many bytes the header of a packet that opens with one takes (the signature, the logical
// screen and its global palette), where the stream's first extensions may follow; 0 when it
// has none that can be read.
std::size_t GifHeaderBytes(const uint8_t* packet, std::size_t size);

// A comment extension that holds text, which readers show as the file's comment.
std::vector<uint8_t> GifComment(std::string_view text);

}  // namespace tool
