// intro-tool capture's edges: the end screen's hold, a run that ends in an error, a full disk,
// a video library that is missing or lacks a function, command lines that cannot work, the
// blocks the encoder is told are unchanged; and the storyboard against shots.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "capture_support.h"
#include "lib/png/png_io.h"
#include "lib/run/sampler.h"
#include "lib/run/timing.h"
#include "lib/screen/render.h"
#include "lib/video/libav_library.h"
#include "lib/video/unchanged_blocks.h"
#include "test_support.h"

namespace {

using namespace capture_test;
using platform::kTicksPerSecond;

// The run is first played for its length, then captured from a twentieth of a second before its
// end, so that the files cross from the last picture into the held text screen. The frame numbers,
// worked out here from that length, say which files must exist.
TEST(Capture, TheEndScreenStaysThreeSecondsInTheConsoleFont) {
  test::ScratchDir dir;
  // Starts at a value that is no success, so the check below cannot pass unless RunLength sets it.
  int exitCode = -1;
  const int fd = open(DataDir().c_str(), O_RDONLY | O_DIRECTORY);
  const platform::Ticks end = tool::RunLength(fd, exitCode);
  close(fd);
  ASSERT_EQ(exitCode, 0);
  const auto pattern = (dir.path() / "%05d.png").string();
  int code = 0;
  // The end asked for lies far past the program's, so the hold, not --to, decides where the files
  // stop. The pattern is quoted because the command goes through a shell.
  const std::string out = Sh(Tool() + " capture '" + pattern + "' --from " + SecondsOf(end - kTicksPerSecond / 20) +
                                 " --to 100:00 --data " + DataDir(),
                             &code);
  ASSERT_EQ(code, 0) << out;
  // The span is half open: the first frame at or after the end of the hold is already outside it,
  // hence the minus one. Were the first frame 1000 and that outside frame 1214, last would be
  // 1213, the files would run from 00000 to 00213, and there would be 214 of them.
  const int64_t first = tool::FirstFrameAtOrAfter(end - kTicksPerSecond / 20, tool::kVgaRate);
  const int64_t last = tool::FirstFrameAtOrAfter(end + 3 * kTicksPerSecond, tool::kVgaRate) - 1;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  // A directory is listed in no set order; the zero-padded names sort as their numbers do, which
  // makes front and back the first and last frames.
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  char expected[32];
  EXPECT_EQ(names.front(), "00000.png") << "numbered from the first frame";
  std::snprintf(expected, sizeof expected, "%05lld.png", static_cast<long long>(last - first));
  EXPECT_EQ(names.back(), expected) << "the capture ends 3 s after the program";
  // Together with the two names above, the count shows that no number in between was skipped.
  EXPECT_EQ(static_cast<int64_t>(names.size()), last - first + 1);
  std::string error;
  const auto before = tool::ReadPng((dir.path() / names.front()).string(), error);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->indexed()) << "before the end: the picture";
  const auto after = tool::ReadPng((dir.path() / names.back()).string(), error);
  ASSERT_TRUE(after);
  // The yellow count below needs this too: it reads three bytes a pixel, which an indexed image
  // does not have.
  EXPECT_FALSE(after->indexed()) << "after it: the text screen, scaled to 1600x1200";
  EXPECT_EQ(after->width, 1600);
  // The same frame taken by the shot command must match byte for byte. It is made only now, after
  // the names were listed, so nothing put in the directory for it can disturb the count.
  EXPECT_TRUE(after->pixels == Shot(tool::FrameTicks(last, tool::kVgaRate), false, dir.path()).pixels);
  // Row 3 (yellow text) has yellow in it; row 20 is blank.
  int yellow = 0;
  // A text row is 1200 / 25 = 48 pixels high, so row 3, counted from 0, covers y 144 to 191. The
  // text mode's yellow is 255, 255, 85.
  for (int y = 3 * 48; y < 4 * 48; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const uint8_t* p = &after->pixels[static_cast<std::size_t>(y * 1600 + x) * 3];
      yellow += p[0] == 255 && p[1] == 255 && p[2] == 85;
    }
  }
  // The band holds 1600 x 48 = 76,800 pixels; the threshold asks for well over one percent of them
  // without depending on the exact shapes of the letters.
  EXPECT_GT(yellow, 1000);
}

// Leaving out one data file makes the run fail in a repeatable way. The capture then starts at the
// moment of the failure, so each of its frames belongs to the hold.
TEST(Capture, ARunEndingInAnErrorHoldsItsLastPicture) {
  test::ScratchDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  for (const char* name : {"data.000", "data.001", "data.002"}) fs::copy_file(fs::path(DataDir()) / name, data / name);
  int exitCode = 0;
  const int fd = open(data.c_str(), O_RDONLY | O_DIRECTORY);
  const platform::Ticks end = tool::RunLength(fd, exitCode);
  close(fd);
  ASSERT_EQ(exitCode, 2) << "data.003 is missing";
  const std::string mkv = (dir.path() / "err.mkv").string();
  int code = 0;
  // The capture itself succeeds, with exit code 0, although the run it shows failed; the run's own
  // code appears only in the note.
  const std::string out =
      Sh(Tool() + " capture " + mkv + " --raw --from " + SecondsOf(end) + " --data " + data.string(), &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("note: the run ended with exit code 2: Runtime error 002 at "), std::string::npos) << out;
  auto p = Probe(mkv);
  // With no --to given, the hold alone bounds the video. The difference of the two frame numbers
  // is the count, as the second one is excluded: from 100 up to 310 would be 210 frames.
  EXPECT_EQ(p["nb_read_frames"], std::to_string(tool::FirstFrameAtOrAfter(end + 3 * kTicksPerSecond, tool::kVgaRate) -
                                                tool::FirstFrameAtOrAfter(end, tool::kVgaRate)));
  EXPECT_EQ(p["width"], "320") << "still graphics";
  const int n = DecodeFrames(mkv, dir.path() / "frames");
  // Three seconds at VGA's rate of about 70 frames a second come to some 210. Stopping here on a
  // short decode also keeps n - 1 below a valid index.
  ASSERT_GT(n, 200);
  const tool::Image lastFrame = Rgb(FrameName(dir.path() / "frames", n - 1));
  // First against last is enough to catch a picture that drifts or turns to text during the hold;
  // the frames between are not compared.
  EXPECT_TRUE(lastFrame.pixels == Rgb(FrameName(dir.path() / "frames", 0)).pixels);
  int shotCode = 0;
  const std::string png = (dir.path() / "late.png").string();
  Sh(Tool() + " shot 10:00 " + png + " --raw --data " + data.string(), &shotCode);
  ASSERT_EQ(shotCode, 0);
  EXPECT_TRUE(lastFrame.pixels == Rgb(png).pixels) << "a shot after the end shows the same last picture";
}

// The output has a directory to itself, so that counting its entries at the end shows whether
// anything was left beside the earlier file.
TEST(Capture, AFullDiskLeavesTheEarlierFileAndNothingElse) {
  // Videos are made in the tool itself, short and long alike: a disk that fills up (files
  // limited to 200 KB, SIGXFSZ ignored) fails the capture with the system's words.
  for (const char* span : {" --raw --from 1 --to 3", " --to 20"}) {
    SCOPED_TRACE(span);
    test::ScratchDir dir;
    const fs::path out = dir.path() / "out" / "v.mkv";
    fs::create_directories(out.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the old contents are on
    // disk before the tool starts.
    std::ofstream(out) << "an earlier capture";
    int code = 0;
    // An ignored signal stays ignored in the programs a shell starts, so the write past the limit
    // returns an error to the tool instead of killing it. The limit holds for that shell and its
    // children, not for this test.
    const std::string said = Sh(
        "trap '' XFSZ; ulimit -f 200; " + Tool() + " capture " + out.string() + span + " --data " + DataDir(), &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("cannot write '" + out.string() + "': File too large"), std::string::npos) << said;
    // One newline means one message: the failure is not reported a second time as the capture
    // unwinds.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(ReadBytes(out.string()), "an earlier capture") << "a failed capture replaces nothing";
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1)
        << "no partial file is left";
  }
}

TEST(Capture, ArgumentsThatCannotWorkAreRefused) {
  // All cases share this directory, and one of them passes it as a data directory, where its being
  // empty is what makes the run end at once.
  test::ScratchDir dir;
  const std::string d = dir.path().string();
  const std::string data = " --data " + DataDir();
  // The arguments reach the shell as written, hence the quotes within some of them. The expected
  // text is only a part of the message; where it ends in a newline it also pins the end, so the
  // first --upload case with --memory 500 shows that no advice about --size follows. With 2000 the
  // 870 MB would fit, and the same command is refused for its file type instead.
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"capture " + d + "/x.avi" + data, "must end in .mkv"},
      {"capture " + d + "/x.png" + data, "needs %05d"},
      {"capture " + d + "/x%05d.jpg" + data, "must end in .png"},
      {"capture '" + d + "/x%05d%d.png'" + data, "exactly one %d"},
      {"capture " + d + "/x.mkv --raw --size 640x400" + data, "cannot go together"},
      {"capture " + d + "/x.mp4 --size 321x240" + data, "even width and height"},
      {"capture " + d + "/x.mkv --fps 0" + data, "--fps takes"},
      {"capture " + d + "/x.mkv --size 12" + data, "--size takes"},
      {"capture " + d + "/x.mkv --from 1:2:3:4" + data, "--from takes"},
      {"capture " + d + "/x.mkv --from 5 --to 4" + data, "--to must come after --from"},
      {"capture " + d + "/x.mkv --from 20:00" + data, "no frame to capture"},
      {"capture " + d + "/x.gif --fps 60" + data, "at most 50 frames"},
      {"capture" + data, "missing the output name"},
      {"capture " + d + "/x.mkv --data " + d + "/nowhere", "cannot open data directory"},
      {"capture " + d + "/x.mkv --crf 20" + data, "--crf sets the quality of an .mp4 or a .webm"},
      {"capture " + d + "/x.mp4 --crf 52" + data, "--crf takes a whole number from 0 to 51"},
      {"capture " + d + "/x.webm --crf high" + data, "--crf takes a whole number from 0 to 63"},
      {"capture " + d + "/x.mkv --upload" + data, "--upload makes an .mp4, not"},
      // What it would need against what a capture may take: by default as much as the
      // machine has to spare, so here told.
      {"capture " + d + "/x.webm --upload --memory 500" + data,
       "--upload makes an .mp4: VP9 at 3840x2160 would need about 870 MB, and a capture may take at most 500 MB\n"},
      {"capture " + d + "/x.webm --upload --memory 2000" + data, "--upload makes an .mp4, not "},
      {"capture " + d + "/x.webm --size 3840x2160 --memory 500" + data,
       "VP9 at 3840x2160 would need about 870 MB, and a capture may take at most 500 MB: choose a smaller --size, or "
       "an .mp4"},
      {"capture " + d + "/x.mp4 --size 16384x16384 --memory 5000" + data,
       "H.264 at 16384x16384 would need about 5,270 MB, and a capture may take at most 5,000 MB"},
      {"capture '" + d + "/x%05d.png' --size 16384x16384 --memory 500" + data,
       "a PNG sequence at 16384x16384 would need about 1,080 MB a worker, and a capture may take at most 500 MB"},
      {"capture " + d + "/x.mkv --memory 199" + data,
       "--memory takes megabytes, a whole number from 200 to 1,048,576, not '199'"},
      {"capture " + d + "/x.mkv --memory 1G" + data, "--memory takes megabytes"},
      // A run that ends at once says why, as a capture of it does.
      {"capture " + d + "/x.mkv --from 10 --data " + d,
       "no frame to capture: the run ends at 0:00.000 with exit code 2 (Runtime error 002 at "},
      {"capture " + d + "/x.mp4 --upload --size 640x480" + data, "--size and --upload cannot go together"},
      {"capture " + d + "/x.mp4 --raw --pad" + data, "--raw and --pad cannot go together"},
      {"capture " + d + "/x%05d.png --raw --upload" + data, "--raw and --upload cannot go together"},
      {"capture " + d + "/nowhere/x.mkv" + data, "cannot write"},
      {"capture " + d + "/x.mkv --bogus 1" + data, "unknown option '--bogus'"},
      {"shot soon " + d + "/x.png" + data, "the time is seconds"},
      {"shot 1 " + d + "/x.jpg" + data, "the output is a PNG"},
      {"storyboard " + d + "/s.png --every 0" + data, "--every takes"},
      {"storyboard " + d + "/s.png --every 0.001" + data, "give a larger --every"},
  };
  // The checks do not stop the loop, so one run of the test reports each case that fails, with its
  // arguments.
  for (const auto& c : cases) {
    int code = 0;
    const std::string out = Sh(Tool() + " " + c.args, &code);
    EXPECT_NE(code, 0) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.args << "\n" << out;
  }
  // Looked at once, after the last case: a file left by any of them would show here.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0) << "nothing was written";
}

TEST(Capture, AVideoLibraryMissingOrIncompleteNamesWhatToInstall) {
  // The libraries are loaded as a capture starts: the one that is not installed is named with
  // the Debian package that has it, and one without a function the encoders call is named so.
  std::string error;
  // The callback that looks up functions can be empty, since there is no library to look in.
  EXPECT_FALSE(
      tool::OpenVideoLibrary("libintro-absent.so.59", "libintro-absent59", error, [](platform::SharedLibrary&) {}));
  EXPECT_EQ(error, "cannot encode or decode videos: libintro-absent.so.59 is missing (install libintro-absent59)");
  // Emptied so that the second message cannot be the first one left over.
  error.clear();
  // The C library stands for one that loads but lacks an encoder function. The callback returns
  // nothing, so the missing name gets into the error by way of the library's own Find.
  EXPECT_FALSE(tool::OpenVideoLibrary("libc.so.6", "libc6", error, [](platform::SharedLibrary& library) {
    // The pointers are only looked up, not called, so their type need not match the real
    // functions.
    int (*present)() = nullptr;
    int (*absent)() = nullptr;
    library.Find(present, "getpid");
    library.Find(absent, "avcodec_send_frame");
    EXPECT_NE(present, nullptr);
  }));
  EXPECT_EQ(error, "cannot encode or decode videos: libc.so.6 has no avcodec_send_frame");
}

// Each case flips one bit in a copy of a frame and names the blocks that must lose their mark.
// Blocks are 16 pixels square, so 40x20 gives 3 x 2 = 6 entries.
TEST(Capture, OnlyBlocksWhosePixelsAreAllAsBeforeAreMarkedUnchanged) {
  // 40x20: three blocks across, the last half outside the frame, and two down, the second
  // mostly outside. Rows are padded past the frame, and the padding is never compared.
  constexpr int kWidth = 40;
  constexpr int kHeight = 20;
  constexpr uint8_t C = X264_MBINFO_CONSTANT;
  // A chroma sample covers two pixels each way: U at (9, 2) is pixel (18, 4), in block 1, and V at
  // (19, 9) is pixel (38, 18), in block 5. In RGB, byte 17 * 3 + 1 = 52 lies in pixel 17, also
  // block 1.
  struct Change {
    const char* what;
    bool rgb;
    int plane;
    int x;  // in bytes for RGB, in samples of the plane for YUV
    int y;
    std::vector<uint8_t> expected;  // the blocks, in rows
  };
  const Change changes[] = {
      {"nothing", true, -1, 0, 0, {C, C, C, C, C, C}},
      {"the green of pixel (17, 3)", true, 0, 17 * 3 + 1, 3, {C, 0, C, C, C, C}},
      {"the blue of the last pixel", true, 0, kWidth * 3 - 1, kHeight - 1, {C, C, C, C, C, 0}},
      {"the first pixel of the second row of blocks", true, 0, 0, 16, {C, C, C, 0, C, C}},
      {"luma in the second row", false, 0, 5, 17, {C, C, C, 0, C, C}},
      {"luma in the last row of the first blocks", false, 0, 33, 15, {C, C, 0, C, C, C}},
      {"U alone", false, 1, 9, 2, {C, 0, C, C, C, C}},
      {"V in the last block", false, 2, 19, 9, {C, C, C, C, C, 0}},
      {"padding past the row", false, 0, kWidth + 3, 0, {C, C, C, C, C, C}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Eight bytes of padding follow each row: 128 bytes a row for RGB, 48 for luma and 28 for
    // chroma. The padding case writes at 43, past the 40 visible samples but inside the row.
    const int strides[3] = {change.rgb ? kWidth * 3 + 8 : kWidth + 8, kWidth / 2 + 8, kWidth / 2 + 8};
    const int rows[3] = {kHeight, kHeight / 2, kHeight / 2};
    std::vector<uint8_t> before[3];
    std::vector<uint8_t> now[3];
    for (int p = 0; p < 3; ++p) {
      before[p].resize(static_cast<std::size_t>(strides[p] * rows[p]));
      for (std::size_t i = 0; i < before[p].size(); ++i) before[p][i] = static_cast<uint8_t>(i * 7 + p);
      now[p] = before[p];
    }
    // Flipping the lowest bit is the smallest change there can be, and it always alters the byte.
    // Luma (5, 17) is byte 17 * 48 + 5 = 821; plane -1 leaves both frames equal.
    if (change.plane >= 0)
      now[change.plane][static_cast<std::size_t>(change.y * strides[change.plane] + change.x)] ^= 1;
    const uint8_t* nowPlanes[3] = {now[0].data(), now[1].data(), now[2].data()};
    const uint8_t* beforePlanes[3] = {before[0].data(), before[1].data(), before[2].data()};
    std::vector<uint8_t> mask;
    tool::MarkUnchanged(nowPlanes, beforePlanes, strides, kWidth, kHeight, change.rgb, mask);
    // Comparing whole vectors checks the mask's length as well as its marks.
    EXPECT_EQ(mask, change.expected);
  }
}

TEST(Storyboard, ThumbnailsAreTheScreenAtTheirTimes) {
  test::ScratchDir dir;
  const std::string sheet = (dir.path() / "sheet.png").string();
  int code = 0;
  const std::string out = Sh(Tool() + " storyboard " + sheet + " --every 2 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  int exitCode = 0;
  const int fd = open(DataDir().c_str(), O_RDONLY | O_DIRECTORY);
  const platform::Ticks end = tool::RunLength(fd, exitCode);
  close(fd);
  // One thumbnail at time 0, one for each full two seconds, and one more when the end falls
  // between steps: a run of 61 s gives 30 + 1 + 1 = 32, one of 60 s gives 31.
  const int count = static_cast<int>(end / (2 * kTicksPerSecond)) + 1 + (end % (2 * kTicksPerSecond) != 0);
  const tool::Image image = Rgb(sheet);
  // Eight thumbnails to a row, rounded up: 32 fill 4 rows, 33 need 5.
  const int rows = (count + 7) / 8;
  EXPECT_EQ(image.width, 8 + 8 * 168);
  EXPECT_EQ(image.height, 8 + 24 + rows * 148);
  // Thumbnail 1 (at 2 s) is the raw screen at 2 s reduced by area to 160x120.
  const tool::Image screen = Shot(2 * kTicksPerSecond, true, dir.path());
  std::vector<uint8_t> thumb(160 * 120 * 3);
  // The width halves but the height goes from 200 to 120, five rows into three, so source rows are
  // shared between thumbnail rows and the same scaler is needed to match exactly.
  tool::AreaScaler(320, 200, 160, 120).ToRgb(screen, thumb.data());
  for (int y = 0; y < 120; ++y) {
    // Thumbnail 1 is the second from the left, at x = 8 + 168 = 176 and y = 8 + 24 = 32. The sheet
    // is wider than the thumbnail, so they are compared row by row, 480 bytes each.
    ASSERT_EQ(0, std::memcmp(&image.pixels[static_cast<std::size_t>((32 + y) * image.width + 176) * 3],
                             &thumb[static_cast<std::size_t>(y * 160) * 3], 160 * 3))
        << "row " << y;
  }
}

}  // namespace
