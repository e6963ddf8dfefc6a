// intro-tool capture end to end, lossless: what ffprobe sees, frames decoded back against shots
// of the same instants, long captures encoded in groups side by side, held pictures that cost
// nothing, the same file on one core and on many, and PNG sequences. The lossy formats are
// capture_lossy_test.cpp's.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_support.h"
#include "lib/png/png_io.h"
#include "lib/run/timing.h"
#include "lib/screen/render.h"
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

TEST(Capture, LosslessRawVideoIsEveryFrameOfTheSpanExactly) {
  test::ScratchDir dir;
  const std::string mkv = (dir.path() / "span.mkv").string();
  int code = 0;
  std::string out = Sh(Tool() + " capture " + mkv + " --raw --from 1 --to 2 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, "") << "no progress line when standard error is not a terminal";
  auto p = Probe(mkv);
  EXPECT_EQ(p["codec_name"], "h264");
  EXPECT_EQ(p["pix_fmt"], "gbrp") << "RGB itself, not converted to YUV";
  EXPECT_EQ(p["width"], "320");
  EXPECT_EQ(p["height"], "200");
  EXPECT_EQ(p["sample_aspect_ratio"], "5:6");
  EXPECT_EQ(p["display_aspect_ratio"], "4:3");
  EXPECT_EQ(p["nb_read_frames"], std::to_string(kFadeFrames));
  EXPECT_NEAR(Fraction(p["avg_frame_rate"]), 125875.0 / 1796, 0.01) << p["avg_frame_rate"];
  EXPECT_EQ(MediaInfo(mkv, "Video;%Default%"), "Yes") << "the track to play";

  const int n = DecodeFrames(mkv, dir.path() / "frames");
  ASSERT_EQ(n, kFadeFrames);
  int changes = 0;
  tool::Image previous;
  for (int j = 0; j < n; ++j) {
    const tool::Image frame = Rgb(FrameName(dir.path() / "frames", j));
    const tool::Image shot = Shot(tool::FrameTicks(kFadeFirst + j, tool::kVgaRate), true, dir.path());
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

TEST(Capture, LongLosslessCapturesAreEveryFrameAndTheSameOnOneCoreAndOnMany) {
  // 0 s to 20 s is 1,402 frames, encoded in groups side by side: every frame decodes to the PNG
  // sequence of the same span (itself checked against shots), and a few to the shots.
  test::ScratchDir dir;
  const int64_t frames = tool::FirstFrameAtOrAfter(20 * kTicksPerSecond, tool::kVgaRate);
  const std::string video = (dir.path() / "long.mkv").string();
  int code = 0;
  std::string out = Sh(Tool() + " capture " + video + " --raw --to 20 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  auto p = Probe(video);
  EXPECT_EQ(p["nb_read_frames"], std::to_string(frames));
  EXPECT_EQ(p["sample_aspect_ratio"], "5:6");
  EXPECT_NEAR(Fraction(p["avg_frame_rate"]), 125875.0 / 1796, 0.01) << p["avg_frame_rate"];
  const auto packets = Packets(video);
  EXPECT_GT(std::count_if(packets.begin(), packets.end(), [](const auto& q) { return q.second; }), 2)
      << "a long capture is more than one group";
  ASSERT_EQ(DecodeFrames(video, dir.path() / "decoded"), frames);
  const std::string seq = (dir.path() / "seq" / "%04d.png").string();
  out = Sh(Tool() + " capture '" + seq + "' --raw --to 20 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "seq"), fs::directory_iterator()), frames);
  for (int k = 0; k < frames; ++k) {
    ASSERT_TRUE(Rgb(FrameName(dir.path() / "decoded", k)).pixels == Rgb(FrameName(dir.path() / "seq", k)).pixels)
        << "frame " << k;
  }
  for (int k : {0, 300, 700, static_cast<int>(frames) - 1}) {
    EXPECT_TRUE(Rgb(FrameName(dir.path() / "seq", k)).pixels ==
                Shot(tool::FrameTicks(k, tool::kVgaRate), true, dir.path()).pixels)
        << "frame " << k;
  }
  // The groups follow the frames alone, never the cores: one core makes the same file, for
  // lossless and lossy video alike, and for large frames, whose encoders work on slices.
  const struct {
    std::string name;
    std::string args;
  } cases[] = {
      {"long.mkv", " --raw --to 20"},
      {"long.mp4", " --to 12 --size 640x480"},
      {"full.mkv", " --from 29 --to 31"},
      {"full.mp4", " --from 29 --to 31"},
      // The static: groups that finish before an earlier one hold more than their share of
      // packets, and put the rest on disk until their turn.
      {"static.mkv", " --raw --from 79 --to 82"},
  };
  for (const auto& [name, span] : cases) {
    SCOPED_TRACE(name);
    const std::string many = (dir.path() / name).string();
    const std::string one = (dir.path() / ("one." + name)).string();
    const std::string args = span + " --data " + DataDir();
    if (name != "long.mkv") {
      ASSERT_EQ(Sh(Tool() + " capture " + many + args, &code), "");
    }
    ASSERT_EQ(Sh("taskset -c 0 " + Tool() + " capture " + one + args, &code), "");
    EXPECT_TRUE(ReadBytes(many) == ReadBytes(one)) << "one core and many made different files";
    EXPECT_EQ(Sh("ffmpeg -v error -xerror -err_detect explode -i '" + many + "' -f null -", &code), "");
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a partial file is left: " << entry.path();
  }
}

TEST(Capture, AHeldPictureCostsAFewBytesAFrame) {
  // The first picture stands still from 1.9 s to 5.9 s: after its key frame, every frame of it
  // is a packet of a few bytes, at 320x200 as at 1600x1200.
  // Held frames of H.264 are written without the encoder: they must decode, strictly, as the
  // picture before.
  test::ScratchDir dir;
  const struct {
    const char* args;
    const char* name;
    std::size_t frames;
    int heldBytes;  // the most a held frame may take
  } cases[] = {{" --raw", "held.mkv", 210, 100},
               {"", "held.mkv", 210, 100},
               // CABAC (High profile) codes a flag for each of its 32,400 blocks: about 240 bytes.
               {" --upload", "held.mp4", 180, 300},
               // CABAC, whose coder starts from a state set by the stream's quantiser.
               {"", "held.mp4", 210, 100},
               {" --crf 0", "held.mp4", 210, 100},
               {" --crf 51", "held.mp4", 210, 100}};
  for (const auto& [size, name, frames, heldBytes] : cases) {
    SCOPED_TRACE(size);
    const std::string video = (dir.path() / name).string();
    int code = 0;
    const std::string out = Sh(Tool() + " capture " + video + size + " --from 2.5 --to 5.5 --data " + DataDir(), &code);
    ASSERT_EQ(code, 0) << out;
    // Every frame decodes to the one picture: a line of framemd5 each, the same sum.
    const std::string sums = Sh("ffmpeg -v error -xerror -err_detect explode -i '" + video +
                                    "' -f framemd5 - | grep -v '^#' | awk '{print $NF}' | sort | uniq -c",
                                &code);
    EXPECT_EQ(code, 0);
    std::istringstream lines(sums);
    std::size_t count = 0;
    std::string sum;
    lines >> count >> sum;
    EXPECT_EQ(count, frames) << sums;
    EXPECT_FALSE(lines >> sum) << "more than one picture: " << sums;
    const auto packets = Packets(video);
    ASSERT_EQ(packets.size(), frames);
    ASSERT_TRUE(packets.front().second);
    EXPECT_GT(packets.front().first, 10'000) << "the picture itself";
    for (std::size_t i = 1; i < packets.size(); ++i) {
      if (!packets[i].second) {
        EXPECT_LT(packets[i].first, heldBytes) << "held frame " << i;
      }
    }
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
                Shot(tool::FrameTicks(kFadeFirst + j, tool::kVgaRate), false, dir.path()).pixels)
        << "frame " << j;
  }

  // From 29 s a band grows down the screen, a row of the VGA a frame: the encoder is told that
  // the blocks outside it are unchanged, and every frame must still be exact, at full size as
  // at 320x200 (where the last row of blocks lies half outside the frame).
  for (const char* size : {"", " --raw"}) {
    SCOPED_TRACE(size);
    const std::string span = std::string(size) + " --from 29 --to 29.5 --data " + DataDir();
    const std::string growing = (dir.path() / "growing.mkv").string();
    ASSERT_EQ(Sh(Tool() + " capture " + growing + span, &code), "");
    ASSERT_EQ(code, 0);
    const fs::path decoded = dir.path() / (std::string("decoded") + size);
    const fs::path seq = dir.path() / (std::string("seq") + size);
    ASSERT_EQ(DecodeFrames(growing, decoded), 35);
    ASSERT_EQ(Sh(Tool() + " capture '" + (seq / "%04d.png").string() + "'" + span, &code), "");
    int partial = 0;
    tool::Image before;
    for (int k = 0; k < 35; ++k) {
      const tool::Image expected = Rgb(FrameName(seq, k));
      ASSERT_TRUE(Rgb(FrameName(decoded, k)).pixels == expected.pixels) << "frame " << k;
      if (k > 0) {
        const std::size_t row = static_cast<std::size_t>(expected.width) * 3;
        int rows = 0;
        for (int y = 0; y < expected.height; ++y) {
          rows += std::memcmp(expected.pixels.data() + y * row, before.pixels.data() + y * row, row) != 0;
        }
        partial += rows > 0 && rows < expected.height / 2;
      }
      before = expected;
    }
    EXPECT_GT(partial, 20) << "the span should change a part of the screen a frame";
  }
}

// The tEXt chunks of a PNG file, keyword to text.
std::map<std::string, std::string> TextChunks(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  std::map<std::string, std::string> texts;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (bytes.compare(at + 4, 4, "tEXt") == 0) {
      const std::string data = bytes.substr(at + 8, length);
      const auto nul = data.find('\0');
      texts[data.substr(0, nul)] = data.substr(nul + 1);
    }
    at += 12 + length;
  }
  return texts;
}

TEST(Capture, PngSequenceIsNumberedFromZeroInFoldersItMakesAndRepeatable) {
  test::ScratchDir dir;
  int code = 0;
  for (const char* sub : {"a", "b/c"}) {
    const std::string out = Sh(Tool() + " capture '" + (dir.path() / sub / "f%05d.png").string() +
                                   "' --raw --from 1 --to 1.5 --data " + DataDir(),
                               &code);
    ASSERT_EQ(code, 0) << out;
  }
  // Refreshes 71 to 105 lie in [1 s, 1.5 s): files 0 to 34, in folders that were not there.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "a")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 35u);
  EXPECT_EQ(names.front(), "f00000.png");
  EXPECT_EQ(names.back(), "f00034.png");
  // Each file says when its frame is, a held one too (the text is all that differs).
  for (int j : {0, 17, 34}) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.png", j);
    const auto texts = TextChunks((dir.path() / "a" / name).string());
    EXPECT_EQ(texts.count("Frame") ? texts.at("Frame") : "", std::to_string(71 + j)) << name;
    EXPECT_EQ(texts.count("Time") ? texts.at("Time") : "", SecondsOf(tool::FrameTicks(71 + j, tool::kVgaRate))) << name;
  }
  for (const auto& name : names) {
    EXPECT_TRUE(ReadBytes((dir.path() / "a" / name).string()) == ReadBytes((dir.path() / "b" / "c" / name).string()))
        << name;
  }
  std::string error;
  const auto first = tool::ReadPng((dir.path() / "a" / "f00000.png").string(), error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(first->indexed()) << "a raw frame keeps the DAC's palette";
  // pHYs says 6 pixels a unit across and 5 down: pixels 5:6, taller than wide. (ffprobe 5.1
  // reads pHYs the other way round, so libpng is asked.)
  EXPECT_EQ(PixelsPerUnit((dir.path() / "a" / "f00000.png").string()), std::make_pair(6u, 5u));
  for (int k : {71, 88, 105}) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.png", k - 71);
    EXPECT_TRUE(Rgb((dir.path() / "a" / name).string()).pixels ==
                Shot(tool::FrameTicks(k, tool::kVgaRate), true, dir.path()).pixels)
        << "frame " << k;
  }
}

}  // namespace
