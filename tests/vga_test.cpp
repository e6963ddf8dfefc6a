// The VGA device model: the DAC's port protocol and the mode sets.
#include <gtest/gtest.h>

#include "platform/runtime.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

const uint8_t* Entry(int i) { return vga::DacLevels() + 3 * i; }

TEST(Dac, WritesKeepTheLowSixBitsAndCommitOnTheThirdComponent) {
  test::Runtime rt;
  PortOut(kDacWriteIndexPort, 7);
  PortOut(kDacDataPort, 70);
  PortOut(kDacDataPort, 0xFF);
  EXPECT_EQ(Entry(7)[0], 0) << "nothing lands before the third component";
  PortOut(kDacDataPort, 64 + 5);
  EXPECT_EQ(Entry(7)[0], 6);
  EXPECT_EQ(Entry(7)[1], 63);
  EXPECT_EQ(Entry(7)[2], 5);
  // The write index moves on by itself, so a second triple lands in entry 8.
  PortOut(kDacDataPort, 1);
  PortOut(kDacDataPort, 2);
  PortOut(kDacDataPort, 3);
  EXPECT_EQ(Entry(8)[0], 1);
  EXPECT_EQ(Entry(8)[2], 3);
}

TEST(Dac, IndexWriteResetsTheComponentCounter) {
  test::Runtime rt;
  PortOut(kDacWriteIndexPort, 1);
  PortOut(kDacDataPort, 9);
  PortOut(kDacWriteIndexPort, 2);  // abandons the half-written triple
  PortOut(kDacDataPort, 10);
  PortOut(kDacDataPort, 11);
  PortOut(kDacDataPort, 12);
  EXPECT_EQ(Entry(1)[0], 0);
  EXPECT_EQ(Entry(2)[0], 10);
}

TEST(Dac, ReadsReturnTheTripleAndMoveToTheNextEntry) {
  test::Runtime rt;
  PortOut(kDacWriteIndexPort, 255);
  for (uint8_t v : {1, 2, 3}) PortOut(kDacDataPort, v);
  PortOut(kDacReadIndexPort, 255);
  EXPECT_EQ(PortIn(kDacDataPort), 1);
  EXPECT_EQ(PortIn(kDacDataPort), 2);
  EXPECT_EQ(PortIn(kDacDataPort), 3);
  // Index 255 wraps to 0.
  EXPECT_EQ(PortIn(kDacDataPort), Entry(0)[0]);
}

TEST(VideoMode, GraphicsModeClearsAllOfDisplayMemory) {
  test::Runtime rt;
  VideoMemory[0] = 1;
  VideoMemory[65535] = 2;
  SetVideoMode(0x13);
  EXPECT_EQ(vga::Mode(), 0x13);
  EXPECT_EQ(VideoMemory[0], 0);
  EXPECT_EQ(VideoMemory[65535], 0);
}

TEST(VideoMode, TextModeClearsTheScreenAndHomesTheCursor) {
  test::Runtime rt;
  SetVideoMode(0x03);
  WriteLine("abc");
  SetVideoMode(0x03);
  EXPECT_EQ(vga::CursorRow(), 0);
  EXPECT_EQ(vga::CursorCol(), 0);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(vga::TextCells()[i].ch, 0x20);
    ASSERT_EQ(vga::TextCells()[i].attr, 0x07);
  }
}

TEST(VideoMode, HostLevelsSpanTheFullByteRange) {
  EXPECT_EQ(vga::LevelTo8Bit(0), 0);
  EXPECT_EQ(vga::LevelTo8Bit(63), 255);
  EXPECT_EQ(vga::LevelTo8Bit(32), 130);
  EXPECT_EQ(vga::LevelTo8Bit(64), 0) << "only six bits reach the DAC";
}

}  // namespace
