// The VGA device model: the DAC's port protocol, the mode sets and what the device reports, snapshots.
#include "platform/vga.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/harness.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace {

// Three bytes to an entry, in the order its components were written: entry 7 starts at byte 21.
// The index is not checked, so callers keep it within 0 to 255.
const uint8_t* Entry(int i) { return vga::DacLevels() + 3 * i; }

TEST(Dac, WritesKeepTheLowSixBitsAndCommitOnTheThirdComponent) {
  test::Runtime rt;
  PortOut(kDacWriteIndexPort, 7);
  // 70 is 64 + 6, so 6 is kept; 0xFF leaves 63, and 64 + 5 below leaves 5.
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
  // The 9 is dropped. Had the counter run on across the index write, 10 and 11 would have
  // completed the triple begun with 9, and entry 2 would not start with 10.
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
  // Marks both ends of the 64K. The last byte lies beyond the 64,000 the picture shows, so
  // clearing only the visible part would fail here.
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
  // Leaves text in the cells and moves the cursor off the top row, so that setting the mode
  // already in force has something to undo.
  WriteLine("abc");
  SetVideoMode(0x03);
  EXPECT_EQ(vga::CursorRow(), 0);
  EXPECT_EQ(vga::CursorCol(), 0);
  // 80 columns by 25 rows, each cell a space with attribute 0x07.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(vga::TextCells()[i].ch, 0x20);
    ASSERT_EQ(vga::TextCells()[i].attr, 0x07);
  }
}

TEST(VideoMode, HostLevelsSpanTheFullByteRange) {
  EXPECT_EQ(vga::LevelTo8Bit(0), 0);
  EXPECT_EQ(vga::LevelTo8Bit(63), 255);
  // 32 * 255 / 63 is about 129.52: rounding gives 130, where truncation would give 129.
  EXPECT_EQ(vga::LevelTo8Bit(32), 130);
  EXPECT_EQ(vga::LevelTo8Bit(64), 0) << "only six bits reach the DAC";
  // Every level is the byte nearest its share of full scale (never a tie: 255 / 63 is 85 / 21),
  // whatever the two bits above it.
  for (int level = 0; level < 64; ++level) {
    const auto nearest = static_cast<int>(std::lround(255.0 * level / 63.0));
    for (int high : {0x00, 0x40, 0x80, 0xC0}) {
      EXPECT_EQ(vga::LevelTo8Bit(static_cast<uint8_t>(high | level)), nearest) << "level " << level << " with " << high;
    }
  }
}

// At namespace scope because the observer below captures nothing. The list is not cleared, so the
// exact comparison relies on that test alone adding to it, once.
std::vector<uint8_t> observedModes;
bool clearedWhenObserved = false;

TEST(VideoMode, TheObserverHearsOfEachModeSetOnceTheDeviceHasChanged) {
  test::Runtime rt;
  vga::SetModeSetObserver([](uint8_t mode) {
    observedModes.push_back(mode);
    // Judged inside the callback, since a check after SetVideoMode returns could not tell whether
    // the device changed before or after the observer was called.
    clearedWhenObserved = vga::Mode() == mode && VideoMemory[100] == 0;
  });
  VideoMemory[100] = 9;
  SetVideoMode(0x13);
  EXPECT_TRUE(clearedWhenObserved);
  vga::SetModeSetObserver(nullptr);
  SetVideoMode(0x03);  // no observer: the device alone
  EXPECT_EQ(observedModes, std::vector<uint8_t>{0x13});
  EXPECT_EQ(vga::Mode(), 0x03);
}

// A bound run installs the observer that hands mode sets to its sinks, and takes it away again.
class ModeRecorder : public platform::Sink {
 public:
  void ModeSet(uint8_t mode) override { modes.push_back(mode); }
  std::vector<uint8_t> modes;
};

TEST(VideoMode, ARunsSinksSeeItsModeSetsAndNoOneElses) {
  ModeRecorder recorder;
  {
    // The block ends the harness's life before the last mode set, while the recorder outlives
    // both.
    platform::Harness run;
    run.Watch(recorder);
    EXPECT_EQ(run.Play([] {
      SetVideoMode(0x13);
      SetVideoMode(0x03);
    }),
              0);
  }
  SetVideoMode(0x13);  // after the run: nobody is told
  EXPECT_EQ(recorder.modes, (std::vector<uint8_t>{0x13, 0x03}));
}

TEST(Snapshot, TellsWhetherAnythingShownChanged) {
  test::Runtime rt;
  SetVideoMode(0x13);
  // One snapshot serves the whole test: each call compares the device with it and refreshes it, so
  // the result tells of changes since the previous call.
  vga::Snapshot snapshot;
  EXPECT_TRUE(vga::TakeSnapshot(snapshot)) << "the first copy differs from the empty one";
  EXPECT_FALSE(vga::TakeSnapshot(snapshot));
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool(const vga::Snapshot&)> holds;
  };
  // The order matters: the pixel needs graphics mode, and the text case needs the cleared screen
  // and homed cursor that the mode case leaves. Pixel 63999 is the last of 320 by 200; DAC entry
  // 200 covers bytes 600 to 602.
  const Case cases[] = {
      {"a visible pixel", [] { VideoMemory[63999] = 5; }, [](const vga::Snapshot& s) { return s.pixels[63999] == 5; }},
      {"a DAC entry",
       [] {
         PortOut(kDacWriteIndexPort, 200);
         for (int i = 0; i < 3; ++i) PortOut(kDacDataPort, 33);
       },
       [](const vga::Snapshot& s) { return s.dac[600] == 33 && s.dac[602] == 33; }},
      {"the mode", [] { SetVideoMode(0x03); }, [](const vga::Snapshot& s) { return !s.graphics(); }},
      {"a text cell and the cursor", [] { WriteLine("x"); },
       [](const vga::Snapshot& s) { return s.cells[0].ch == 'x' && s.cursorRow == 1 && s.cursorCol == 0; }},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_TRUE(vga::TakeSnapshot(snapshot)) << c.what;
    EXPECT_TRUE(c.holds(snapshot)) << c.what;
    // A change reported twice would mean the first call had not stored all that it compares.
    EXPECT_FALSE(vga::TakeSnapshot(snapshot)) << c.what << ", taken twice";
  }
  VideoMemory[64000] = 7;  // off-screen memory is not part of the picture
  EXPECT_FALSE(vga::TakeSnapshot(snapshot));
}

}  // namespace
