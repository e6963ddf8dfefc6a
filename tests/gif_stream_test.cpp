// A GIF encoder's first packet made a frame of a stream already begun, read back by Pillow behind another header.
#include "lib/gif_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 3x2 GIF as an encoder's first packet: the header with a global palette of four colours, a
// graphic control extension (a delay of 5), and the picture, which has no palette of its own.
const Bytes kFirstPacket = {
    'G',  'I',  'F',  '8',  '9',  'a',  0x03, 0x00, 0x02, 0x00, 0x81, 0x00, 0x00,  // header, screen
    0xc8, 0x00, 0x00, 0x00, 0x96, 0x00, 0x00, 0x00, 0x64, 0xff, 0xff, 0xff,        // global palette
    0x21, 0xf9, 0x04, 0x04, 0x05, 0x00, 0x00, 0x00,                                // graphic control
    0x2c, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00,                    // image, no palette
    0x08, 0x09, 0x00, 0x01, 0x04, 0x10, 0x30, 0x40, 0x40, 0x80, 0x80, 0x00};       // its pixels 0 1 2 / 3 2 1

// Another stream's header: the same screen, a global palette of four blacks.
const Bytes kOtherHeader = {'G', 'I', 'F', '8', '9', 'a', 0x03, 0x00, 0x02, 0x00, 0x81, 0x00, 0x00,
                            0,   0,   0,   0,   0,   0,   0,    0,    0,    0,    0,    0};

// The RGB of every pixel of every frame as Pillow reads the file, or its error.
std::string PillowPixels(const test::ScratchDir& dir, const std::string& name, const Bytes& gif) {
  const std::string path = dir.Write(name, gif).string();
  std::string out;
  const int code = test::Shell(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "[print(list(im.convert('RGB').getdata())) for i in range(im.n_frames) if im.seek(i) is None]\" '" +
          path + "' 2>&1",
      &out);
  return code == 0 ? out : "failed: " + out;
}

Bytes Rewritten(Bytes packet) {
  const std::size_t size = tool::GifFrameWithoutHeader(packet.data(), packet.size());
  packet.resize(size);
  return packet;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  all.push_back(0x3b);
  return all;
}

TEST(GifStream, AGroupsFirstFrameKeepsItsColoursBehindAnotherStreamsHeader) {
  test::ScratchDir dir;
  const std::string original = PillowPixels(dir, "original.gif", Joined({kFirstPacket}));
  ASSERT_NE(original.find("(200, 0, 0), (0, 150, 0), (0, 0, 100), (255, 255, 255)"), std::string::npos) << original;

  // The global palette becomes the picture's own: behind a header of other colours it shows
  // what it showed, and no second header is left in it.
  const Bytes frame = Rewritten(kFirstPacket);
  ASSERT_EQ(frame.size(), kFirstPacket.size() - 13);
  EXPECT_EQ(frame[0], 0x21);
  EXPECT_EQ(PillowPixels(dir, "alone.gif", Joined({kOtherHeader, frame})), original);
  // Two groups in one stream: two frames of the same picture, each in its colours.
  const std::string two = PillowPixels(dir, "two.gif", Joined({kFirstPacket, frame}));
  EXPECT_EQ(two, original + original);

  // A picture that has its own palette loses only the header.
  const Bytes withOwn = Joined({kOtherHeader, frame});
  Bytes packet(withOwn.begin(), withOwn.end() - 1);
  EXPECT_EQ(Rewritten(packet), frame);
}

TEST(GifStream, PacketsWithoutAHeaderStayAndBrokenOnesAreRefused) {
  const Bytes frame = Rewritten(kFirstPacket);
  EXPECT_EQ(Rewritten(frame), frame) << "a later frame of the same encoder";
  const struct {
    const char* what;
    Bytes packet;
  } broken[] = {
      {"cut in the header", Bytes(kFirstPacket.begin(), kFirstPacket.begin() + 10)},
      {"cut in the extension", Bytes(kFirstPacket.begin(), kFirstPacket.begin() + 29)},
      {"cut in the picture's descriptor", Bytes(kFirstPacket.begin(), kFirstPacket.begin() + 36)},
      {"no palette anywhere",
       [] {
         Bytes p = kFirstPacket;
         p[10] = 0x00;
         p.erase(p.begin() + 13, p.begin() + 25);
         return p;
       }()},
  };
  for (const auto& c : broken) {
    Bytes packet = c.packet;
    EXPECT_EQ(tool::GifFrameWithoutHeader(packet.data(), packet.size()), 0u) << c.what;
  }
}

}  // namespace
