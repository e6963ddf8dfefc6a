// What made a capture, in every video's comment as readers of their own show it, and the line parsed back.
#include "lib/video/capture_stamp.h"

#include <gtest/gtest.h>

#include <string>

#include "capture_support.h"
#include "intro_version.h"
#include "lib/run/timing.h"
#include "test_support.h"

namespace {

using namespace capture_test;
using platform::kTicksPerSecond;

// Captures a short clip in each of four containers, has mediainfo or ImageMagick read the comment
// back, and checks the parsed stamp against the options given and the data files' own hash. The
// second test needs no video: it sends stamps through FormatStamp and ParseStamp, then spoils one
// good line a piece at a time and expects each result to be refused.
TEST(CaptureStamp, EveryVideoSaysWhatMadeIt) {
  test::ScratchDir dir;
  int code = 0;
  // The glob stands outside the quotes so the shell expands it, in name order, and the parts are
  // hashed as one stream. sha256sum prints 64 hex digits before the input's name, hence the cut
  // below.
  const std::string sum = Sh("cat '" + DataDir() + "'/data.00? | sha256sum", &code);
  ASSERT_EQ(code, 0);
  const std::string sha = sum.substr(0, 64);
  const struct {
    const char* name;
    const char* options;
    tool::Rate rate;
    int width, height;
    bool pad;
  } cases[] = {
      {"a.mkv", "--raw", tool::kVgaRate, 320, 200, false},
      {"a.mp4", "--size 640x360 --pad --fps 30000/1001", tool::Rate{30000, 1001}, 640, 360, true},
      {"a.webm", "--raw --fps 60", tool::Rate{60, 1}, 320, 200, false},
      {"a.gif", "--raw", tool::Rate{25, 1}, 320, 200, false},
  };
  for (const auto& c : cases) {
    const std::string file = (dir.path() / c.name).string();
    const std::string out =
        Sh(Tool() + " capture " + file + " " + c.options + " --from 1 --to 1.3 --data " + DataDir(), &code);
    ASSERT_EQ(code, 0) << out;
    // mediainfo shows Matroska's and MP4's comment; ImageMagick a GIF's comment extension.
    const bool gif = std::string(c.name).ends_with(".gif");
    // The [0] picks the GIF's first frame, as identify would otherwise print the comment once per
    // frame.
    const std::string comment =
        gif ? Sh("identify -format '%c' '" + file + "[0]'", &code) : MediaInfo(file, "General;%Comment%");
    const auto stamp = tool::ParseStamp(comment);
    ASSERT_TRUE(stamp) << c.name << ": " << comment;
    EXPECT_EQ(stamp->tool, "intro-tool " INTRO_VERSION);
    EXPECT_EQ(stamp->dataSha256, sha) << c.name;
    EXPECT_EQ(stamp->firstFrame, tool::FirstFrameAtOrAfter(kTicksPerSecond, c.rate)) << c.name;
    // The end time is exclusive: at 25 frames a second 1.3 s falls at 32.5, the first frame at or
    // after it is 33, so the last one captured is 32.
    EXPECT_EQ(stamp->lastFrame, tool::FirstFrameAtOrAfter(kTicksPerSecond * 13 / 10, c.rate) - 1) << c.name;
    EXPECT_EQ(stamp->rate.num, c.rate.num) << c.name;
    EXPECT_EQ(stamp->rate.den, c.rate.den) << c.name;
    EXPECT_EQ(stamp->width, c.width) << c.name;
    EXPECT_EQ(stamp->height, c.height) << c.name;
    EXPECT_EQ(stamp->pad, c.pad) << c.name;
  }
}

TEST(CaptureStamp, ParsesWhatItWritesAndRefusesWhatItDoesNot) {
  const std::string sha(64, 'a');
  for (const tool::CaptureStamp& made : {
           tool::StampFor(sha, 0, 7700, tool::kVgaRate, 1600, 1200, false),
           tool::StampFor(sha, 2730, 3730, tool::Rate{60000, 1001}, 3840, 2160, true),
       }) {
    const std::string text = tool::FormatStamp(made);
    const auto read = tool::ParseStamp(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->tool, made.tool);
    EXPECT_EQ(read->dataSha256, sha);
    EXPECT_EQ(read->firstFrame, made.firstFrame);
    EXPECT_EQ(read->lastFrame, made.lastFrame);
    EXPECT_EQ(read->rate.num, made.rate.num);
    EXPECT_EQ(read->rate.den, made.rate.den);
    EXPECT_EQ(read->width, made.width);
    EXPECT_EQ(read->height, made.height);
    EXPECT_EQ(read->pad, made.pad);
  }
  const std::string good = tool::FormatStamp(tool::StampFor(sha, 10, 20, tool::Rate{25, 1}, 640, 480, false));
  // A part that is not in the good line makes find return npos and replace throw, so a change of
  // wording in FormatStamp fails the test instead of leaving a case that spoils nothing.
  const auto without = [&](const std::string& part, const std::string& instead = "") {
    std::string text = good;
    text.replace(text.find(part), part.size(), instead);
    return text;
  };
  // Among these are a digest of 63 digits, one of letters that are not hex, frames that run
  // backwards, a rate over zero and sizes out of range. The end frame 20 is exclusive, which is
  // why the line reads 10 to 19.
  for (const std::string& bad :
       {std::string(), std::string("Lavf59.27.100"), without("intro-tool 1", "ffmpeg 1"),
        without("; data SHA-256 " + sha), without(sha, sha.substr(1)), without(sha, std::string(64, 'G')),
        without("frames 10 to 19", "frames 19 to 10"), without(" at 25/1", " at 25/0"), without("; 640x480"),
        without("640x480", "640x480 stretched"), without("640x480", "0x480"), without("640x480", "640x99999")}) {
    EXPECT_FALSE(tool::ParseStamp(bad)) << bad;
  }
}

}  // namespace
