// intro-tool verify: captures in every format are their runs; a frame dropped or doubled, another data set, a file
// that says nothing of what made it are found, and said.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "capture_support.h"
#include "lib/run/timing.h"
#include "test_support.h"

namespace {

using namespace capture_test;
using platform::kTicksPerSecond;

// The frames of a capture from `from` to `to` seconds at rate.
int64_t FramesOf(double from, double to, tool::Rate rate) {
  return tool::FirstFrameAtOrAfter(static_cast<platform::Ticks>(to * kTicksPerSecond), rate) -
         tool::FirstFrameAtOrAfter(static_cast<platform::Ticks>(from * kTicksPerSecond), rate);
}

std::string Verify(const std::string& file, const std::string& data, int* code) {
  return Sh(Tool() + " verify '" + file + "' --data '" + data + "' 2>&1", code);
}

TEST(Verify, CapturesInEveryFormatAreTheirRuns) {
  test::ScratchDir dir;
  const struct {
    const char* name;
    const char* options;
    double from, to;
    tool::Rate rate;
    bool exact;
  } cases[] = {
      {"a.mkv", "--raw", 1, 2, tool::kVgaRate, true},
      {"a.gif", "--raw", 1, 2, tool::Rate{25, 1}, true},
      // Past 10 s: later groups whose pictures take their colours from their own header.
      {"b.gif", "", 0, 11, tool::Rate{25, 1}, false},
      {"a.mp4", "--size 640x480", 1, 2, tool::kVgaRate, false},
      {"b.mp4", "--size 640x360 --pad --fps 30", 20, 22, tool::Rate{30, 1}, false},
      {"a.webm", "--size 640x480", 1, 1.5, tool::kVgaRate, false},
  };
  for (const auto& c : cases) {
    const std::string file = (dir.path() / c.name).string();
    int code = 0;
    std::string out = Sh(Tool() + " capture " + file + " " + c.options + " --from " + std::to_string(c.from) +
                             " --to " + std::to_string(c.to) + " --data " + DataDir(),
                         &code);
    ASSERT_EQ(code, 0) << out;
    out = Verify(file, DataDir(), &code);
    EXPECT_EQ(code, 0) << c.name << ": " << out;
    const std::string frames = std::to_string(FramesOf(c.from, c.to, c.rate)) + " frames, ";
    EXPECT_EQ(out.substr(0, frames.size() + 9), frames + (c.exact ? "all exact" : "each clos"))
        << c.name << ": " << out;
  }
}

TEST(Verify, AFrameDroppedOrDoubledIsFoundWhereItIs) {
  test::ScratchDir dir;
  // 25 frames a second, each a moment of its own: a fade (lossless) and a cut to a new
  // picture (lossy). ffmpeg's select drops frame 20; written at a constant rate, a frame is
  // doubled or the rest move up to fill its place, and written as they come its time is empty.
  const struct {
    const char* name;
    const char* options;
    const char* from;
    const char* encoder;
  } cases[] = {
      {"fade.mkv", "--raw", "1", "-c:v libx264rgb -qp 0"},
      {"cut.mp4", "--size 640x480", "74", "-c:v libx264 -crf 16 -pix_fmt yuv420p -colorspace bt709"},
  };
  for (const auto& c : cases) {
    const std::string file = (dir.path() / c.name).string();
    int code = 0;
    std::string out = Sh(Tool() + " capture " + file + " " + c.options + " --fps 25 --from " + c.from + " --to " +
                             std::to_string(std::atoi(c.from) + 2) + " --data " + DataDir(),
                         &code);
    ASSERT_EQ(code, 0) << out;
    out = Verify(file, DataDir(), &code);
    ASSERT_EQ(code, 0) << c.name << ": " << out;
    for (const char* mode : {"cfr", "passthrough"}) {
      const std::string dropped = (dir.path() / (std::string(mode) + "." + c.name)).string();
      out = Sh("ffmpeg -v error -i '" + file + "' -vf \"select='not(eq(n\\,20))'\" -fps_mode " + mode + " " +
                   c.encoder + " '" + dropped + "'",
               &code);
      ASSERT_EQ(code, 0) << out;
      out = Verify(dropped, DataDir(), &code);
      EXPECT_EQ(code, 1) << c.name << " " << mode;
      // The first frame that is wrong is the one dropped, and what it shows is said.
      EXPECT_EQ(out.rfind("intro-tool verify: frame 20 (", 0), 0u) << c.name << " " << mode << ": " << out;
      const bool said = out.find("frame 19 (") != std::string::npos || out.find("frame 21 (") != std::string::npos ||
                        out.find("is missing") != std::string::npos;
      EXPECT_TRUE(said) << c.name << " " << mode << ": " << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
  }
}

TEST(Verify, AnotherDataSetOrAFileThatSaysNothingOfItsMakingIsRefused) {
  test::ScratchDir dir;
  // Another data set: the default one with one palette level changed.
  const auto other = dir.path() / "other";
  fs::create_directories(other);
  for (const char* name : {"data.000", "data.001", "data.002", "data.003"}) {
    fs::copy_file(fs::path(DataDir()) / name, other / name);
  }
  std::string palette = ReadBytes((other / "data.000").string());
  ASSERT_FALSE(palette.empty());
  palette[10] = static_cast<char>(palette[10] ^ 1);
  fs::remove(other / "data.000");
  dir.Write("other/data.000", std::vector<uint8_t>(palette.begin(), palette.end()));

  const std::string mkv = (dir.path() / "other.mkv").string();
  int code = 0;
  std::string out = Sh(Tool() + " capture " + mkv + " --raw --from 1 --to 1.5 --data " + other.string(), &code);
  ASSERT_EQ(code, 0) << out;
  out = Verify(mkv, other.string(), &code);
  EXPECT_EQ(code, 0) << out;
  out = Verify(mkv, DataDir(), &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("made from another data set"), std::string::npos) << out;

  // Without its comment, a video does not say what to replay.
  const std::string bare = (dir.path() / "bare.mkv").string();
  out = Sh("ffmpeg -v error -i '" + mkv + "' -map_metadata -1 -c copy '" + bare + "'", &code);
  ASSERT_EQ(code, 0) << out;
  out = Verify(bare, other.string(), &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("does not say what made it"), std::string::npos) << out;
  // What is no video, or no regular file, is said so.
  out = Verify((other / "data.001").string(), DataDir(), &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("no video"), std::string::npos) << out;
  out = Verify(other.string(), DataDir(), &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
}

}  // namespace
