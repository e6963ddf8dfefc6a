// intro-tool trace end to end: the event lines, the waits of each act, breaks and errors; and its
// running CRC of display memory.
#include "lib/run/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/crc32.h"
#include "test_support.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trace(const std::string& args, int* code) {
  std::string out;
  *code = test::Shell(std::string(INTRO_TOOL_PATH) + " trace " + args, &out);
  return out;
}

// Sums the MS column of the delay lines per act of an --acts trace.
std::map<std::string, long> WaitsPerAct(const std::string& trace) {
  std::map<std::string, long> sums;
  std::string act = "entry";
  for (const auto& line : Lines(trace)) {
    if (line.rfind("act ", 0) == 0) act = line.substr(4);
    unsigned long n, t, ms;
    if (std::sscanf(line.c_str(), "delay %lu %lu %lu", &n, &t, &ms) == 3) sums[act] += static_cast<long>(ms);
  }
  return sums;
}

TEST(Crc32, AChangedSpanCarriesTheOldSumToTheNewOne) {
  // Spans at the start, the end, the whole buffer, one byte, a short run and a long one; each
  // changed at random, the rest as it was.
  std::mt19937 random(11);
  constexpr std::size_t kSize = 65536;
  std::vector<uint8_t> before(kSize);
  for (auto& b : before) b = static_cast<uint8_t>(random());
  const std::pair<std::size_t, std::size_t> spans[] = {{0, 1},       {0, 256},       {kSize - 1, kSize}, {0, kSize},
                                                       {1000, 1001}, {12345, 12407}, {300, 40000},       {7, 7}};
  for (const auto& [begin, end] : spans) {
    std::vector<uint8_t> now = before;
    for (std::size_t i = begin; i < end; ++i) now[i] = static_cast<uint8_t>(now[i] ^ (1 + random() % 255));
    const uint32_t crc = platform::Crc32(before.data(), kSize);
    EXPECT_EQ(tool::Crc32AfterChange(crc, before.data(), now.data(), begin, end, kSize),
              platform::Crc32(now.data(), kSize))
        << "bytes " << begin << " to " << end;
  }
  // A buffer of another length, odd, with the change in its middle.
  std::vector<uint8_t> small(1001, 0x5A);
  std::vector<uint8_t> changed = small;
  changed[500] = 0xA5;
  EXPECT_EQ(tool::Crc32AfterChange(platform::Crc32(small.data(), small.size()), small.data(), changed.data(), 500, 501,
                                   small.size()),
            platform::Crc32(changed.data(), changed.size()));
}

TEST(Trace, WholeRunOnTheDefaultDataPlaysEveryActToTheEnd) {
  int code = -1;
  const std::string trace = Trace("--acts --data " + test::DefaultDataDir().string(), &code);
  EXPECT_EQ(code, 0);
  const auto lines = Lines(trace);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "mode 13");
  // The closing screen: its CRC and cursor, then its rows as text down to the last one written.
  const std::vector<std::string> end(std::find(lines.begin(), lines.end(), "mode 03"), lines.end());
  ASSERT_EQ(end.size(), 14u) << trace.substr(trace.size() - std::min<std::size_t>(trace.size(), 1500));
  EXPECT_TRUE(std::regex_match(end[1], std::regex("text [0-9a-f]{8} 12 0")));
  EXPECT_EQ(end[2], "row 0");
  EXPECT_EQ(
      end[5],
      "row 3 El\xC3\xA4m\xC3\xA4 On Kuin Kurkku - Yhten\xC3\xA4 P\xC3\xA4iv\xC3\xA4n\xC3\xA4 Se On Salaatissasi...");
  EXPECT_EQ(end[6], "row 4                        Ja Seuraavana Perseess\xC3\xA4si...");
  EXPECT_EQ(end[12], "row 10     Welcome To The Group VUPO \xCF\x86 Joined 27.11.1994 ....TERVESKEL!");
  EXPECT_EQ(lines.back(), "exit 0");

  // The default palette's largest byte is 63, so each fade is 63 steps of 30 ms.
  const auto waits = WaitsPerAct(trace);
  EXPECT_EQ(waits.at("picture"), 25001 + 60 * 63);
  EXPECT_EQ(waits.at("greetings"), 43600);
  EXPECT_EQ(waits.at("finale"), 29056);

  // Every delay line: its number, the sum before it, and two CRCs.
  long n = 0, t = 0;
  for (const auto& line : lines) {
    unsigned long ln, lt, ms;
    char vram[9], dac[9];
    if (std::sscanf(line.c_str(), "delay %lu %lu %lu %8s %8s", &ln, &lt, &ms, vram, dac) != 5) continue;
    ASSERT_EQ(static_cast<long>(ln), ++n);
    ASSERT_EQ(static_cast<long>(lt), t);
    t += static_cast<long>(ms);
  }
  EXPECT_EQ(t, 101437);
}

// The tools play several runs in one process (a capture measures the run, then samples it), so
// nothing of one run may leak into the next: not the seed, the DAC, open files or the break key.
TEST(Trace, RunsInOneProcessDoNotLeakIntoEachOther) {
  test::ScratchDir dir;
  for (const char* name : {"data.000", "data.001", "data.002", "data.003"}) {
    std::filesystem::copy_file(test::DefaultDataDir() / name, dir.path() / name);
  }
  const auto trace = [&](std::optional<int64_t> breakAt, int& code) {
    tool::TraceOptions options;
    options.dataDir = dir.fd();
    options.breakAtMs = breakAt;
    std::string out;
    code = tool::RunTrace(options, [&](std::string_view line) { out.append(line); });
    return out;
  };
  int first = -1, broken = -1, again = -1, process = -1;
  const std::string a = trace(std::nullopt, first);
  trace(50000, broken);
  const std::string b = trace(std::nullopt, again);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(broken, 255);
  EXPECT_EQ(again, 0);
  EXPECT_TRUE(a == b) << "the second run differs from the first";
  EXPECT_TRUE(a == Trace("--data " + dir.path().string(), &process)) << "the tool's own trace differs";
  EXPECT_EQ(process, 0);
}

TEST(Trace, BreakEndsTheRunAtTheClosingMessage) {
  // Pressed at the start, in each act, or at the very end of the timeline: the timeline
  // plays on, and the first console write adds ^C and ends the run with 255.
  for (const char* at : {"0", "1", "20000", "60000", "101437"}) {
    int code = -1;
    const auto lines =
        Lines(Trace(std::string("--break-at ") + at + " --data " + test::DefaultDataDir().string(), &code));
    EXPECT_EQ(code, 255) << at;
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[lines.size() - 5], "mode 03") << at;
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 4], std::regex("text [0-9a-f]{8} 2 0"))) << at;
    EXPECT_EQ(lines[lines.size() - 3], "row 0") << at;
    EXPECT_EQ(lines[lines.size() - 2], "row 1 ^C") << at;
    EXPECT_EQ(lines.back(), "exit 255");
  }
  int code = -1;
  Trace("--break-at 101438 --data " + test::DefaultDataDir().string(), &code);
  EXPECT_EQ(code, 0) << "a time past the end of the run is never reached";
}

TEST(Trace, MissingPaletteEndsInGraphicsModeWithTheMessage) {
  test::ScratchDir empty;
  int code = -1;
  const std::string trace = Trace("--data " + empty.path().string(), &code);
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(
      std::regex_match(trace, std::regex("mode 13\nRuntime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\nexit 2\n")))
      << trace;
}

TEST(Trace, BadArgumentsAreOneLineErrors) {
  for (const char* args : {"--break-at soon", "--data /nonexistent/dir", "--frobnicate"}) {
    int code = -1;
    const std::string out = Trace(args, &code);
    EXPECT_EQ(code, 1) << args;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.rfind("intro-tool trace: ", 0), 0u) << out;
  }
}

}  // namespace
