// The GIF encoders' packets joined into one stream, read back by Pillow: every group's pictures in their own colours.
#include "lib/video/gif_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An encoder's first packet: the header of a 3x2 screen with a global palette of four colours,
// a graphic control extension (a delay of 5), and the picture, which has no palette of its own.
Bytes FirstPacket(uint8_t red) {
  return {'G',  'I',  'F',  '8',  '9',  'a',  0x03, 0x00, 0x02, 0x00, 0x81, 0x00, 0x00,  // header, screen
          red,  0x00, 0x00, 0x00, 0x96, 0x00, 0x00, 0x00, 0x64, 0xff, 0xff, 0xff,        // global palette
          0x21, 0xf9, 0x04, 0x04, 0x05, 0x00, 0x00, 0x00,                                // graphic control
          0x2c, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00,                    // image, no palette
          0x08, 0x09, 0x00, 0x01, 0x04, 0x10, 0x30, 0x40, 0x40, 0x80, 0x80, 0x00};       // pixels 0 1 2 / 3 2 1
}

// A later packet of the same encoder: the same picture again, in its global palette.
Bytes LaterPacket(uint8_t red) {
  const Bytes first = FirstPacket(red);
  return Bytes(first.begin() + 25, first.end());
}

// The RGB of every pixel of every frame as Pillow reads the file, and its comment; or its error.
std::string PillowReads(const test::ScratchDir& dir, const Bytes& gif) {
  const std::string path = dir.Write("joined.gif", gif).string();
  std::string out;
  const int code = test::Shell(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "[print(list(im.convert('RGB').getdata())) for i in range(im.n_frames) if im.seek(i) is None]; "
      "print(im.info.get('comment'))\" '" +
          path + "' 2>&1",
      &out);
  return code == 0 ? out : "failed: " + out;
}

std::string Colours(int red) {
  return "[(" + std::to_string(red) + ", 0, 0), (0, 150, 0), (0, 0, 100), (255, 255, 255), (0, 0, 100), (0, 150, 0)]\n";
}

TEST(GifStream, EveryGroupsPicturesKeepTheirColoursInOneStream) {
  test::ScratchDir dir;
  // Two groups, each an encoder of its own with its own global palette, two pictures each.
  tool::GifStream stream("made here");
  Bytes gif;
  for (const Bytes& packet : {FirstPacket(200), LaterPacket(200), FirstPacket(50), LaterPacket(50)}) {
    Bytes out;
    ASSERT_TRUE(stream.Next(packet.data(), packet.size(), out));
    gif.insert(gif.end(), out.begin(), out.end());
  }
  gif.push_back(0x3b);
  EXPECT_EQ(std::string(gif.begin(), gif.end()).find("GIF8", 1), std::string::npos) << "a second header";
  EXPECT_EQ(PillowReads(dir, gif), Colours(200) + Colours(200) + Colours(50) + Colours(50) + "b'made here'\n");
}

TEST(GifStream, PacketsThatAreNoGifFramesAreRefused) {
  const Bytes first = FirstPacket(200);
  const struct {
    const char* what;
    Bytes packet;
  } broken[] = {
      {"a frame before any header", LaterPacket(200)},
      {"cut in the header", Bytes(first.begin(), first.begin() + 10)},
      {"cut in the palette", Bytes(first.begin(), first.begin() + 20)},
      {"cut in the extension", Bytes(first.begin(), first.begin() + 29)},
      {"cut in the picture's descriptor", Bytes(first.begin(), first.begin() + 36)},
  };
  for (const auto& c : broken) {
    tool::GifStream stream("");
    Bytes out;
    EXPECT_FALSE(stream.Next(c.packet.data(), c.packet.size(), out)) << c.what;
  }
  // A later group whose pictures have no palette, and whose header had none either.
  tool::GifStream stream("");
  Bytes out;
  ASSERT_TRUE(stream.Next(first.data(), first.size(), out));
  Bytes bare = first;
  bare[10] = 0x00;
  bare.erase(bare.begin() + 13, bare.begin() + 25);
  EXPECT_FALSE(stream.Next(bare.data(), bare.size(), out)) << "no palette anywhere";
}

}  // namespace
