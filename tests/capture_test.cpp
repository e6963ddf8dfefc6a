// intro-tool capture end to end in each format: what ffprobe sees, frames decoded back against
// shots of the same instants, the parts of long captures and their join, repeatability.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture_support.h"
#include "lib/capture_parts.h"
#include "lib/png_io.h"
#include "lib/render.h"
#include "lib/sampler.h"
#include "lib/timing.h"
#include "test_support.h"

namespace {

using namespace capture_test;
using platform::kTicksPerSecond;

double Fraction(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::atof(text.c_str());
  return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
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

}  // namespace
