// DAC entries one at a time, the whole palette black, and the palette file with its failures.
#include "gfx/palette.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <regex>
#include <vector>

#include "platform/runtime.h"
#include "platform/vga.h"
#include "test_support.h"

namespace {

const uint8_t* Entry(int i) { return vga::DacLevels() + 3 * i; }

std::vector<uint8_t> PaletteBytes(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

// Every entry i set to (i, 63 - i % 64, 7) through the ports, so a failed load that touched
// the DAC would show.
void PaintDac() {
  for (int i = 0; i < 256; ++i) {
    PortOut(kDacWriteIndexPort, static_cast<uint8_t>(i));
    PortOut(kDacDataPort, static_cast<uint8_t>(i));
    PortOut(kDacDataPort, static_cast<uint8_t>(63 - i % 64));
    PortOut(kDacDataPort, 7);
  }
}

TEST(DacEntries, SetColorSendsTheIndexThenRedGreenBlue) {
  test::Runtime rt;
  std::vector<vga::PortWrite> log;
  vga::SetPortWriteLog(&log);
  SetColor(200, 70, 1, 2);
  vga::SetPortWriteLog(nullptr);
  ASSERT_EQ(log.size(), 4u);
  const std::pair<uint16_t, uint8_t> expected[] = {{0x3C8, 200}, {0x3C9, 70}, {0x3C9, 1}, {0x3C9, 2}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log[i].port, expected[i].first) << i;
    EXPECT_EQ(log[i].value, expected[i].second) << i;
  }
  // The DAC keeps six bits; GetColor hands back what the DAC holds, not what was sent.
  GetColor(200);
  EXPECT_EQ(ReadBack[0], 6);
  EXPECT_EQ(ReadBack[1], 1);
  EXPECT_EQ(ReadBack[2], 2);
}

TEST(DacEntries, ReadBackMovesAnEntryUnchanged) {
  test::Runtime rt;
  PaintDac();
  const int pairs[][2] = {{5, 9}, {255, 0}, {0, 255}, {100, 100}};
  for (auto [from, to] : pairs) {
    GetColor(static_cast<uint8_t>(from));
    SetColor(static_cast<uint8_t>(to), ReadBack[0], ReadBack[1], ReadBack[2]);
    EXPECT_EQ(std::memcmp(Entry(to), Entry(from), 3), 0) << from << " -> " << to;
  }
  // Each GetColor replaces all three bytes, even with zeros.
  SetColor(3, 0, 0, 0);
  GetColor(3);
  EXPECT_EQ(ReadBack[0] | ReadBack[1] | ReadBack[2], 0);
}

TEST(DacEntries, BlackPaletteWritesEveryEntryInAscendingOrder) {
  test::Runtime rt;
  PaintDac();
  std::vector<vga::PortWrite> log;
  vga::SetPortWriteLog(&log);
  BlackPalette();
  vga::SetPortWriteLog(nullptr);
  ASSERT_EQ(log.size(), 1024u);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(log[4 * i].port, kDacWriteIndexPort);
    ASSERT_EQ(log[4 * i].value, i);
    for (int c = 1; c <= 3; ++c) ASSERT_EQ(log[4 * i + c].value, 0);
  }
  for (int i = 0; i < 768; ++i) ASSERT_EQ(vga::DacLevels()[i], 0) << i;
}

TEST(PaletteFile, LoadsTheFirst768BytesAndProgramsTheDacEntryByEntry) {
  for (std::size_t size : {768u, 1000u}) {
    test::ScratchDir dir;
    std::vector<uint8_t> bytes = PaletteBytes(size);
    bytes[0] = 64;   // shows as level 0
    bytes[1] = 127;  // shows as level 63
    dir.Write("data.000", bytes);
    test::Runtime rt(dir.fd());
    std::vector<vga::PortWrite> log;
    vga::SetPortWriteLog(&log);
    EXPECT_EQ(rt.Call([] { LoadPalette("data.000"); }), -1) << size;
    vga::SetPortWriteLog(nullptr);
    EXPECT_EQ(std::memcmp(LoadedPalette, bytes.data(), 768), 0) << "kept as read, full bytes";
    for (int i = 0; i < 768; ++i) ASSERT_EQ(vga::DacLevels()[i], bytes[i] & 0x3F) << i;
    EXPECT_EQ(Entry(0)[0], 0);
    EXPECT_EQ(Entry(0)[1], 63);
    // The SetColor sequence for each entry: index, then its three bytes unmasked.
    ASSERT_EQ(log.size(), 1024u);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(log[4 * i].port, kDacWriteIndexPort);
      ASSERT_EQ(log[4 * i].value, i);
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(log[4 * i + 1 + c].port, kDacDataPort);
        ASSERT_EQ(log[4 * i + 1 + c].value, bytes[3 * i + c]);
      }
    }
  }
}

TEST(PaletteFile, FailuresEndTheRunBeforeTheDacIsTouched) {
  test::ScratchDir dir;
  dir.Write("short", PaletteBytes(767));
  dir.Write("empty", {});
  chmod(dir.Write("readonly", PaletteBytes(768)).c_str(), 0444);
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"missing", 2},
      {"short", 100},
      {"empty", 100},
      {"readonly", 5},  // opened for writing too, so refused even for root
  };
  for (const auto& c : cases) {
    test::Runtime rt(dir.fd());
    PaintDac();
    std::vector<uint8_t> before(vga::DacLevels(), vga::DacLevels() + 768);
    std::vector<vga::PortWrite> log;
    vga::SetPortWriteLog(&log);
    EXPECT_EQ(rt.Call([&] { LoadPalette(c.name); }), c.code) << c.name;
    vga::SetPortWriteLog(nullptr);
    EXPECT_TRUE(log.empty()) << c.name << ": no port was written";
    EXPECT_EQ(std::memcmp(vga::DacLevels(), before.data(), 768), 0) << c.name;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", c.code);
    EXPECT_TRUE(std::regex_match(rt.output(), std::regex(std::string(prefix) + "[0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << rt.output();
  }
}

}  // namespace
