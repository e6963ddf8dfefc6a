// intro-tool capture, shot and storyboard end to end: what ffprobe sees in each format, frames
// decoded back against shots of the same instants, repeatability, the end screen and failures.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/capture_parts.h"
#include "lib/datagen.h"
#include "lib/png_io.h"
#include "lib/render.h"
#include "lib/sampler.h"
#include "lib/timing.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::kTicksPerSecond;

std::string Sh(const std::string& command, int* code) {
  std::string out;
  *code = test::Shell(command, &out);
  return out;
}

std::string Tool() { return INTRO_TOOL_PATH; }

// The build's data set when it is there, otherwise one written for these tests.
const std::string& DataDir() {
  static test::ScratchDir scratch;
  static const std::string dir = [] {
    if (fs::exists(test::DefaultDataDir() / "data.003")) return test::DefaultDataDir().string();
    const std::string made = (scratch.path() / "data").string();
    EXPECT_EQ(tool::WriteDataSet(made), "");
    return made;
  }();
  return dir;
}

// The time of a frame written to the nanosecond, which parses back to its own tick.
std::string SecondsOf(platform::Ticks t) {
  const int64_t ns = platform::TicksToNs(t);
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(ns / 1'000'000'000),
                static_cast<long long>(ns % 1'000'000'000));
  return text;
}

std::map<std::string, std::string> Probe(const std::string& file) {
  int code = 0;
  const std::string out =
      Sh("ffprobe -v error -select_streams v:0 -count_frames -show_streams -of default=nw=1 '" + file + "'", &code);
  EXPECT_EQ(code, 0) << out;
  std::map<std::string, std::string> fields;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

double Fraction(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::atof(text.c_str());
  return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
}

tool::Image Rgb(const std::string& png) {
  std::string error;
  auto image = tool::ReadPng(png, error);
  EXPECT_TRUE(image) << error;
  if (!image) return {};
  return image->indexed() ? tool::ToRgbImage(*image) : *image;
}

tool::Image Shot(platform::Ticks t, bool raw, const fs::path& dir) {
  const std::string png = (dir / "shot.png").string();
  int code = 0;
  const std::string out =
      Sh(Tool() + " shot " + SecondsOf(t) + " " + png + " --data " + DataDir() + (raw ? " --raw" : ""), &code);
  EXPECT_EQ(code, 0) << out;
  return Rgb(png);
}

// Decodes every frame of a video to dir/NNNN.png, numbered from 0.
int DecodeFrames(const std::string& video, const fs::path& dir) {
  fs::create_directories(dir);
  int code = 0;
  const std::string out = Sh(
      "ffmpeg -v error -i '" + video + "' -start_number 0 -pix_fmt rgb24 '" + (dir / "%04d.png").string() + "'", &code);
  EXPECT_EQ(code, 0) << out;
  int n = 0;
  while (fs::exists(dir / (std::string(4 - std::to_string(n).size(), '0') + std::to_string(n) + ".png"))) ++n;
  return n;
}

std::string FrameName(const fs::path& dir, int n) {
  std::string digits = std::to_string(n);
  return (dir / (std::string(4 - digits.size(), '0') + digits + ".png")).string();
}

std::pair<unsigned, unsigned> PixelsPerUnit(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {0, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    png_get_pHYs(png, info, &x, &y, &unit);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return {x, y};
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double MeanAbsDiff(const tool::Image& a, const tool::Image& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / static_cast<double>(a.pixels.size());
}

// 1 s to 2 s is the middle of the first fade-in: every frame differs from the one before.
constexpr int64_t kFirst = 71;   // the first refresh at or after 1 s
constexpr int64_t kFrames = 70;  // refreshes 71 to 140

TEST(Capture, LosslessRawVideoIsEveryFrameOfTheSpanExactly) {
  test::ScratchDir dir;
  const std::string mkv = (dir.path() / "span.mkv").string();
  int code = 0;
  std::string out = Sh(Tool() + " capture " + mkv + " --raw --from 1 --to 2 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, "") << "no progress line when standard error is not a terminal";
  auto p = Probe(mkv);
  EXPECT_EQ(p["codec_name"], "ffv1");
  EXPECT_EQ(p["width"], "320");
  EXPECT_EQ(p["height"], "200");
  EXPECT_EQ(p["sample_aspect_ratio"], "5:6");
  EXPECT_EQ(p["display_aspect_ratio"], "4:3");
  EXPECT_EQ(p["nb_read_frames"], std::to_string(kFrames));
  EXPECT_NEAR(Fraction(p["avg_frame_rate"]), 125875.0 / 1796, 0.01) << p["avg_frame_rate"];

  const int n = DecodeFrames(mkv, dir.path() / "frames");
  ASSERT_EQ(n, kFrames);
  int changes = 0;
  tool::Image previous;
  for (int j = 0; j < n; ++j) {
    const tool::Image frame = Rgb(FrameName(dir.path() / "frames", j));
    const tool::Image shot = Shot(tool::FrameTicks(kFirst + j, tool::kVgaRate), true, dir.path());
    ASSERT_EQ(frame.pixels, shot.pixels) << "frame " << j;
    changes += frame.pixels != previous.pixels;
    previous = frame;
  }
  EXPECT_GT(changes, 20) << "the span should be a fade (a step each 30 ms), not a still";

  // The same span again is the same file, byte for byte.
  const std::string again = (dir.path() / "again.mkv").string();
  out = Sh(Tool() + " capture " + again + " --raw --from 1 --to 2 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_TRUE(ReadBytes(mkv) == ReadBytes(again)) << "two captures of one span differ";
}

// Decodes the frames numbered in wanted (from 0) to dir/NNNN.png, in that order.
void DecodeSome(const std::string& video, const std::vector<int>& wanted, const fs::path& dir) {
  fs::create_directories(dir);
  std::string select;
  for (int n : wanted) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
  int code = 0;
  const std::string out =
      Sh("ffmpeg -v error -i '" + video + "' -vf \"select='" + select +
             "'\" -fps_mode passthrough -start_number 0 -pix_fmt rgb24 '" + (dir / "%04d.png").string() + "'",
         &code);
  EXPECT_EQ(code, 0) << out;
}

TEST(Capture, LongCapturesAreEncodedInPartsAndJoinedSeamlessly) {
  // 0 s to 20 s is 1,402 frames: six parts of at most 256, encoded side by side.
  test::ScratchDir dir;
  const int64_t frames = tool::FirstFrameAtOrAfter(20 * kTicksPerSecond, tool::kVgaRate);
  ASSERT_GT(frames, 2 * tool::kPartFrames);
  const int part = static_cast<int>(tool::kPartFrames);
  const std::vector<int> joins = {0,        part - 1,     part,     2 * part - 1,
                                  2 * part, 5 * part - 1, 5 * part, static_cast<int>(frames) - 1};
  for (const char* name : {"long.mkv", "long.mp4"}) {
    SCOPED_TRACE(name);
    const std::string video = (dir.path() / name).string();
    int code = 0;
    const std::string out = Sh(Tool() + " capture " + video + " --raw --to 20 --data " + DataDir(), &code);
    ASSERT_EQ(code, 0) << out;
    auto p = Probe(video);
    EXPECT_EQ(p["nb_read_frames"], std::to_string(frames));
    EXPECT_EQ(p["sample_aspect_ratio"], "5:6");
    const bool lossless = std::string(name).ends_with(".mkv");
    if (!lossless) {
      EXPECT_EQ(p["avg_frame_rate"], "125875/1796") << "the joins keep every frame's length";
    }
    const fs::path frameDir = dir.path() / (std::string(name) + ".frames");
    DecodeSome(video, joins, frameDir);
    for (std::size_t i = 0; i < joins.size(); ++i) {
      const tool::Image frame = Rgb(FrameName(frameDir, static_cast<int>(i)));
      const tool::Image shot = Shot(tool::FrameTicks(joins[i], tool::kVgaRate), true, dir.path());
      if (lossless) {
        EXPECT_TRUE(frame.pixels == shot.pixels) << "frame " << joins[i];
      } else {
        // 4:2:0 halves the colour resolution of 320x200 pixel art, so the error is larger here.
        EXPECT_LT(MeanAbsDiff(frame, shot), 8.0) << "frame " << joins[i];
      }
    }
  }
  // A PNG sequence is written in parts too, straight into its frames' files.
  fs::create_directories(dir.path() / "seq");
  int seqCode = 0;
  const std::string seqOut =
      Sh(Tool() + " capture '" + (dir.path() / "seq" / "%04d.png").string() + "' --raw --to 20 --data " + DataDir(),
         &seqCode);
  ASSERT_EQ(seqCode, 0) << seqOut;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "seq"), fs::directory_iterator()), frames);
  for (int k : joins) {
    EXPECT_TRUE(Rgb(FrameName(dir.path() / "seq", k)).pixels ==
                Shot(tool::FrameTicks(k, tool::kVgaRate), true, dir.path()).pixels)
        << "frame " << k;
  }
  // Parts are fixed by the frame count, not by the machine: the same capture is the same file.
  const std::string again = (dir.path() / "again.mkv").string();
  int code = 0;
  Sh(Tool() + " capture " + again + " --raw --to 20 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(ReadBytes((dir.path() / "long.mkv").string()) == ReadBytes(again));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a part or a partial file is left: " << entry.path();
  }
}

TEST(Capture, LosslessFullSizeMatchesTheShots) {
  test::ScratchDir dir;
  const std::string mkv = (dir.path() / "big.mkv").string();
  int code = 0;
  const std::string out = Sh(Tool() + " capture " + mkv + " --from 1 --to 1.2 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  auto p = Probe(mkv);
  EXPECT_EQ(p["width"], "1600");
  EXPECT_EQ(p["height"], "1200");
  EXPECT_EQ(p["sample_aspect_ratio"], "1:1");
  EXPECT_EQ(p["nb_read_frames"], "14");  // refreshes 71 to 84
  const int n = DecodeFrames(mkv, dir.path() / "frames");
  ASSERT_EQ(n, 14);
  for (int j : {0, 7, 13}) {
    EXPECT_TRUE(Rgb(FrameName(dir.path() / "frames", j)).pixels ==
                Shot(tool::FrameTicks(kFirst + j, tool::kVgaRate), false, dir.path()).pixels)
        << "frame " << j;
  }
}

TEST(Capture, PngSequenceIsNumberedByFrameAndRepeatable) {
  test::ScratchDir dir;
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  int code = 0;
  for (const char* sub : {"a", "b"}) {
    const std::string out = Sh(Tool() + " capture '" + (dir.path() / sub / "f%05d.png").string() +
                                   "' --raw --from 1 --to 1.5 --data " + DataDir(),
                               &code);
    ASSERT_EQ(code, 0) << out;
  }
  // Refreshes 71 to 105 lie in [1 s, 1.5 s).
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "a")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 35u);
  EXPECT_EQ(names.front(), "f00071.png");
  EXPECT_EQ(names.back(), "f00105.png");
  for (const auto& name : names) {
    EXPECT_TRUE(ReadBytes((dir.path() / "a" / name).string()) == ReadBytes((dir.path() / "b" / name).string())) << name;
  }
  std::string error;
  const auto first = tool::ReadPng((dir.path() / "a" / "f00071.png").string(), error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(first->indexed()) << "a raw frame keeps the DAC's palette";
  // pHYs says 6 pixels a unit across and 5 down: pixels 5:6, taller than wide. (ffprobe 5.1
  // reads pHYs the other way round, so libpng is asked.)
  EXPECT_EQ(PixelsPerUnit((dir.path() / "a" / "f00071.png").string()), std::make_pair(6u, 5u));
  for (int k : {71, 88, 105}) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.png", k);
    EXPECT_TRUE(Rgb((dir.path() / "a" / name).string()).pixels ==
                Shot(tool::FrameTicks(k, tool::kVgaRate), true, dir.path()).pixels)
        << "frame " << k;
  }
}

TEST(Capture, Mp4PlaysEverywhereAtTheVgaRate) {
  test::ScratchDir dir;
  const std::string mp4 = (dir.path() / "span.mp4").string();
  int code = 0;
  std::string out = Sh(Tool() + " capture " + mp4 + " --from 1 --to 2 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  auto p = Probe(mp4);
  EXPECT_EQ(p["codec_name"], "h264");
  EXPECT_EQ(p["pix_fmt"], "yuv420p");
  EXPECT_EQ(p["width"], "1600");
  EXPECT_EQ(p["height"], "1200");
  EXPECT_EQ(p["r_frame_rate"], "125875/1796");
  EXPECT_EQ(p["avg_frame_rate"], "125875/1796");
  EXPECT_EQ(p["nb_read_frames"], std::to_string(kFrames));
  EXPECT_EQ(p["color_space"], "bt709");
  const int n = DecodeFrames(mp4, dir.path() / "frames");
  ASSERT_EQ(n, kFrames);
  // Lossy, but close: the colours are converted and tagged alike.
  for (int j : {10, 60}) {
    const double diff = MeanAbsDiff(Rgb(FrameName(dir.path() / "frames", j)),
                                    Shot(tool::FrameTicks(kFirst + j, tool::kVgaRate), false, dir.path()));
    EXPECT_LT(diff, 3.0) << "frame " << j;
  }
  const std::string raw = (dir.path() / "raw.mp4").string();
  out = Sh(Tool() + " capture " + raw + " --raw --from 1 --to 1.1 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  p = Probe(raw);
  EXPECT_EQ(p["width"], "320");
  EXPECT_EQ(p["sample_aspect_ratio"], "5:6");
  EXPECT_EQ(p["display_aspect_ratio"], "4:3");
}

TEST(Capture, WebmAndGif) {
  test::ScratchDir dir;
  int code = 0;
  const std::string webm = (dir.path() / "s.webm").string();
  std::string out = Sh(Tool() + " capture " + webm + " --size 640x480 --from 1 --to 1.5 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  auto p = Probe(webm);
  EXPECT_EQ(p["codec_name"], "vp9");
  EXPECT_EQ(p["width"], "640");
  EXPECT_EQ(p["height"], "480");
  EXPECT_EQ(p["nb_read_frames"], "35");
  const std::string gif = (dir.path() / "s.gif").string();
  out = Sh(Tool() + " capture " + gif + " --raw --from 1 --to 2 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  p = Probe(gif);
  EXPECT_EQ(p["codec_name"], "gif");
  EXPECT_EQ(p["nb_read_frames"], "50") << "a GIF is 50 frames a second";
  const int n = DecodeFrames(gif, dir.path() / "frames");
  ASSERT_EQ(n, 50);
  // A frame's own palette holds all its colours: the GIF frame is the screen exactly.
  EXPECT_TRUE(Rgb(FrameName(dir.path() / "frames", 10)).pixels ==
              Shot(tool::FrameTicks(60, tool::Rate{50, 1}), true, dir.path()).pixels);
}

TEST(Capture, TheEndScreenStaysThreeSecondsInTheConsoleFont) {
  test::ScratchDir dir;
  int exitCode = -1;
  const int fd = open(DataDir().c_str(), O_RDONLY | O_DIRECTORY);
  const platform::Ticks end = tool::RunLength(fd, exitCode);
  close(fd);
  ASSERT_EQ(exitCode, 0);
  const auto pattern = (dir.path() / "%05d.png").string();
  int code = 0;
  const std::string out = Sh(Tool() + " capture '" + pattern + "' --from " + SecondsOf(end - kTicksPerSecond / 20) +
                                 " --to 100:00 --data " + DataDir(),
                             &code);
  ASSERT_EQ(code, 0) << out;
  const int64_t first = tool::FirstFrameAtOrAfter(end - kTicksPerSecond / 20, tool::kVgaRate);
  const int64_t last = tool::FirstFrameAtOrAfter(end + 3 * kTicksPerSecond, tool::kVgaRate) - 1;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  char expected[32];
  std::snprintf(expected, sizeof expected, "%05lld.png", static_cast<long long>(first));
  EXPECT_EQ(names.front(), expected);
  std::snprintf(expected, sizeof expected, "%05lld.png", static_cast<long long>(last));
  EXPECT_EQ(names.back(), expected) << "the capture ends 3 s after the program";
  EXPECT_EQ(static_cast<int64_t>(names.size()), last - first + 1);
  std::string error;
  const auto before = tool::ReadPng((dir.path() / names.front()).string(), error);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->indexed()) << "before the end: the picture";
  const auto after = tool::ReadPng((dir.path() / names.back()).string(), error);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->indexed()) << "after it: the text screen, scaled to 1600x1200";
  EXPECT_EQ(after->width, 1600);
  EXPECT_TRUE(after->pixels == Shot(tool::FrameTicks(last, tool::kVgaRate), false, dir.path()).pixels);
  // Row 3 (yellow text) has yellow in it; row 20 is blank.
  int yellow = 0;
  for (int y = 3 * 48; y < 4 * 48; ++y) {
    for (int x = 0; x < 1600; ++x) {
      const uint8_t* p = &after->pixels[static_cast<std::size_t>(y * 1600 + x) * 3];
      yellow += p[0] == 255 && p[1] == 255 && p[2] == 85;
    }
  }
  EXPECT_GT(yellow, 1000);
}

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
  const std::string out =
      Sh(Tool() + " capture " + mkv + " --raw --from " + SecondsOf(end) + " --data " + data.string(), &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("note: the run ended with exit code 2: Runtime error 002 at "), std::string::npos) << out;
  auto p = Probe(mkv);
  EXPECT_EQ(p["nb_read_frames"], std::to_string(tool::FirstFrameAtOrAfter(end + 3 * kTicksPerSecond, tool::kVgaRate) -
                                                tool::FirstFrameAtOrAfter(end, tool::kVgaRate)));
  EXPECT_EQ(p["width"], "320") << "still graphics";
  const int n = DecodeFrames(mkv, dir.path() / "frames");
  ASSERT_GT(n, 200);
  const tool::Image lastFrame = Rgb(FrameName(dir.path() / "frames", n - 1));
  EXPECT_TRUE(lastFrame.pixels == Rgb(FrameName(dir.path() / "frames", 0)).pixels);
  int shotCode = 0;
  const std::string png = (dir.path() / "late.png").string();
  Sh(Tool() + " shot 10:00 " + png + " --raw --data " + data.string(), &shotCode);
  ASSERT_EQ(shotCode, 0);
  EXPECT_TRUE(lastFrame.pixels == Rgb(png).pixels) << "a shot after the end shows the same last picture";
}

// A stand-in for ffmpeg on PATH, to make it fail in the ways a real one can.
std::string FakeFfmpeg(const test::ScratchDir& dir, const std::string& body) {
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n" << body << "\n";
  chmod((bin / "ffmpeg").c_str(), 0755);
  return "PATH=" + bin.string() + ":/usr/bin:/bin ";
}

TEST(Capture, AMissingOrFailingFfmpegLeavesNoFile) {
  const struct {
    const char* name;
    const char* script;  // nullptr: no ffmpeg on PATH at all
    const char* says;
  } cases[] = {
      {"missing", nullptr, "ffmpeg is not installed"},
      {"fails at once", "echo 'Unknown encoder' >&2; exit 3", "ffmpeg failed (exit status 3): Unknown encoder"},
      {"dies mid-stream", "head -c 100000 >/dev/null; echo 'Conversion failed!' >&2; exit 1",
       "ffmpeg failed (exit status 1): Conversion failed!"},
      {"writes nothing", "cat >/dev/null; exit 0", "ffmpeg wrote nothing"},
  };
  // A short capture goes through one ffmpeg, a long one through several in parts.
  for (const auto& [c, span] : {std::pair{cases[0], " --from 1 --to 3"}, std::pair{cases[1], " --from 1 --to 3"},
                                std::pair{cases[2], " --from 1 --to 3"}, std::pair{cases[3], " --from 1 --to 3"},
                                std::pair{cases[0], " --to 20"}, std::pair{cases[1], " --to 20"},
                                std::pair{cases[2], " --to 20"}, std::pair{cases[3], " --to 20"}}) {
    SCOPED_TRACE(std::string(c.name) + span);
    test::ScratchDir dir;
    const std::string path = c.script ? FakeFfmpeg(dir, c.script) : "PATH=" + (dir.path() / "none").string() + " ";
    const fs::path out = dir.path() / "out" / "v.mkv";
    fs::create_directories(out.parent_path());
    std::ofstream(out) << "an earlier capture";
    int code = 0;
    const std::string said =
        Sh(path + Tool() + " capture " + out.string() + " --raw" + span + " --data " + DataDir(), &code);
    EXPECT_NE(code, 0);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(ReadBytes(out.string()), "an earlier capture") << "a failed capture replaces nothing";
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1)
        << "no partial file is left";
  }
}

TEST(Capture, ArgumentsThatCannotWorkAreRefused) {
  test::ScratchDir dir;
  const std::string d = dir.path().string();
  const std::string data = " --data " + DataDir();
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
      {"capture " + d + "/nowhere/x.mkv" + data, "cannot create"},
      {"capture " + d + "/x.mkv --bogus 1" + data, "unknown option '--bogus'"},
      {"shot soon " + d + "/x.png" + data, "the time is seconds"},
      {"shot 1 " + d + "/x.jpg" + data, "the output is a PNG"},
      {"storyboard " + d + "/s.png --every 0" + data, "--every takes"},
      {"storyboard " + d + "/s.png --every 0.001" + data, "give a larger --every"},
  };
  for (const auto& c : cases) {
    int code = 0;
    const std::string out = Sh(Tool() + " " + c.args, &code);
    EXPECT_NE(code, 0) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.args << "\n" << out;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0) << "nothing was written";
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
  const int count = static_cast<int>(end / (2 * kTicksPerSecond)) + 1 + (end % (2 * kTicksPerSecond) != 0);
  const tool::Image image = Rgb(sheet);
  const int rows = (count + 7) / 8;
  EXPECT_EQ(image.width, 8 + 8 * 168);
  EXPECT_EQ(image.height, 8 + 24 + rows * 148);
  // Thumbnail 1 (at 2 s) is the raw screen at 2 s reduced by area to 160x120.
  const tool::Image screen = Shot(2 * kTicksPerSecond, true, dir.path());
  std::vector<uint8_t> thumb(160 * 120 * 3);
  tool::Scaler(320, 200, 160, 120).ToRgb(screen, thumb.data());
  for (int y = 0; y < 120; ++y) {
    ASSERT_EQ(0, std::memcmp(&image.pixels[static_cast<std::size_t>((32 + y) * image.width + 176) * 3],
                             &thumb[static_cast<std::size_t>(y * 160) * 3], 160 * 3))
        << "row " << y;
  }
}

}  // namespace
