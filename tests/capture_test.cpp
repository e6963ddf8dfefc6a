// intro-tool capture end to end in each format: what ffprobe sees, frames decoded back against
// shots of the same instants, long captures encoded in groups side by side, held pictures that
// cost nothing, the same file on one core and on many, the options for uploads and GIFs.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture_support.h"
#include "lib/png/png_io.h"
#include "lib/run/sampler.h"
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
  EXPECT_EQ(p["codec_name"], "h264");
  EXPECT_EQ(p["pix_fmt"], "gbrp") << "RGB itself, not converted to YUV";
  EXPECT_EQ(p["width"], "320");
  EXPECT_EQ(p["height"], "200");
  EXPECT_EQ(p["sample_aspect_ratio"], "5:6");
  EXPECT_EQ(p["display_aspect_ratio"], "4:3");
  EXPECT_EQ(p["nb_read_frames"], std::to_string(kFrames));
  EXPECT_NEAR(Fraction(p["avg_frame_rate"]), 125875.0 / 1796, 0.01) << p["avg_frame_rate"];
  EXPECT_EQ(MediaInfo(mkv, "Video;%Default%"), "Yes") << "the track to play";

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

// The packets of a video's stream: each one's size, and whether it is a key frame.
std::vector<std::pair<int, bool>> Packets(const std::string& video) {
  int code = 0;
  const std::string out =
      Sh("ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of csv=p=0 '" + video + "'", &code);
  EXPECT_EQ(code, 0) << out;
  std::vector<std::pair<int, bool>> packets;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto comma = line.find(',');
    if (comma != std::string::npos) packets.emplace_back(std::atoi(line.c_str()), line[comma + 1] == 'K');
  }
  return packets;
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
                Shot(tool::FrameTicks(kFirst + j, tool::kVgaRate), false, dir.path()).pixels)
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
  // The fade-in changes every other frame: each held one, written without the encoder, shows
  // exactly the picture before, and the encoder's pictures after it are in their place.
  const auto packets = Packets(mp4);
  ASSERT_EQ(packets.size(), static_cast<std::size_t>(kFrames));
  int held = 0;
  for (int j = 1; j < kFrames; ++j) {
    if (packets[j].first >= 100) continue;
    ++held;
    EXPECT_TRUE(Rgb(FrameName(dir.path() / "frames", j)).pixels == Rgb(FrameName(dir.path() / "frames", j - 1)).pixels)
        << "held frame " << j;
  }
  EXPECT_GT(held, 20);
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

// The lines of a command's output split at commas.
std::vector<std::vector<std::string>> CsvLines(const std::string& command) {
  int code = 0;
  const std::string out = Sh(command, &code);
  EXPECT_EQ(code, 0) << out;
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string>& fields = lines.emplace_back();
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
  }
  return lines;
}

TEST(Capture, Mp4SyncSamplesAreItsIdrPicturesAndEveryIPictureIsOne) {
  test::ScratchDir dir;
  // A span of many scene changes, where x264 starts pictures afresh.
  const std::string mp4 = (dir.path() / "cuts.mp4").string();
  int code = 0;
  const std::string out = Sh(Tool() + " capture " + mp4 + " --from 75 --to 95 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  // The sync samples as the file marks them, without ffmpeg's parser, which calls every picture
  // key that opens with an I slice.
  std::set<std::string> synced;
  for (const auto& fields : CsvLines("ffprobe -v error -fflags +noparse+nofillin -select_streams v:0 "
                                     "-show_entries packet=pts,flags -of csv=p=0 '" +
                                     mp4 + "'")) {
    ASSERT_EQ(fields.size(), 2u);
    if (fields[1].find('K') != std::string::npos) synced.insert(fields[0]);
  }
  // The decoder's pictures: key where it starts afresh (an IDR picture, or a recovery point).
  std::set<std::string> fresh;
  int pictures = 0;
  int notFresh = 0;  // I pictures that are not IDR ones
  for (const auto& fields : CsvLines("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame,pts,pict_type "
                                     "-of csv=p=0 '" +
                                     mp4 + "'")) {
    if (fields.empty()) continue;  // the end of a picture's side data
    ASSERT_GE(fields.size(), 3u);
    ++pictures;
    if (fields[0] == "1") fresh.insert(fields[1]);
    if (fields[2] == "I" && fields[0] != "1") ++notFresh;
  }
  EXPECT_EQ(pictures, 1402);
  EXPECT_EQ(notFresh, 0) << "readers that seek to any I picture would need pictures before it";
  EXPECT_EQ(synced, fresh);
  EXPECT_GT(synced.size(), 60u) << "the scene changes are places to seek to";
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
  EXPECT_EQ(MediaInfo(webm, "Video;%Default%"), "Yes") << "the track to play";
  const std::string gif = (dir.path() / "s.gif").string();
  out = Sh(Tool() + " capture " + gif + " --raw --fps 50 --from 1 --to 2 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  p = Probe(gif);
  EXPECT_EQ(p["codec_name"], "gif");
  // The fade steps every 30 ms, so some of the 50 frames hold the one before and go with it.
  EXPECT_LT(std::atoi(p["nb_read_frames"].c_str()), 50);
  EXPECT_GT(std::atoi(p["nb_read_frames"].c_str()), 25);
  fs::create_directories(dir.path() / "frames");
  Sh("ffmpeg -v error -i '" + gif + "' -vf fps=50 -start_number 0 -pix_fmt rgb24 '" +
         (dir.path() / "frames" / "%04d.png").string() + "'",
     &code);
  ASSERT_EQ(code, 0);
  // A frame's own palette holds all its colours: the GIF frame is the screen exactly.
  EXPECT_TRUE(Rgb(FrameName(dir.path() / "frames", 10)).pixels ==
              Shot(tool::FrameTicks(60, tool::Rate{50, 1}), true, dir.path()).pixels);
}

// The delays of a GIF's frames in hundredths of a second, as ffprobe reads its packets.
std::vector<int> GifDelays(const std::string& gif) {
  int code = 0;
  const std::string out =
      Sh("ffprobe -v error -select_streams v:0 -show_entries packet=duration -of csv=p=0 '" + gif + "'", &code);
  EXPECT_EQ(code, 0) << out;
  std::vector<int> delays;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) delays.push_back(std::atoi(line.c_str()));
  return delays;
}

TEST(Capture, AGifToPostIsSmallAndAHeldPictureIsOneFrameThatStays) {
  test::ScratchDir dir;
  // Ten seconds from the start: the title fades in, stays four seconds, and the next comes.
  const std::string gif = (dir.path() / "post.gif").string();
  int code = 0;
  const std::string out = Sh(Tool() + " capture " + gif + " --to 10 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  auto p = Probe(gif);
  EXPECT_EQ(p["width"], "640");
  EXPECT_EQ(p["height"], "480");
  EXPECT_LT(fs::file_size(gif), 5'000'000u) << "a GIF to post";
  const std::vector<int> delays = GifDelays(gif);
  ASSERT_FALSE(delays.empty());
  // (ffmpeg's reader gives a frame that follows a tiny one a hundredth more.)
  EXPECT_NEAR(std::accumulate(delays.begin(), delays.end(), 0), 1000, 10) << "the frames last the ten seconds";
  EXPECT_EQ(*std::min_element(delays.begin(), delays.end()), 4) << "25 frames a second";
  EXPECT_GE(*std::max_element(delays.begin(), delays.end()), 390) << "the held title is one frame of about 4 s";
  EXPECT_LT(delays.size(), 250u) << "held frames are not repeated";

  // One stream, though its frames were encoded in several groups: readers other than ffmpeg,
  // which stop at a second header or refuse the file, see every frame and the ten seconds.
  const std::string bytes = ReadBytes(gif);
  EXPECT_EQ(bytes.find("GIF89a", 1), std::string::npos) << "a second header";
  const std::string magick = Sh("identify -format '%T\\n' '" + gif + "' 2>&1", &code);
  ASSERT_EQ(code, 0) << magick;
  std::istringstream lines(magick);
  int magickFrames = 0;
  int magickDelay = 0;
  for (std::string line; std::getline(lines, line); ++magickFrames) magickDelay += std::atoi(line.c_str());
  EXPECT_EQ(magickFrames, static_cast<int>(delays.size()));
  EXPECT_EQ(magickDelay, 1000);
  // Pillow's pictures, each frame drawn over the one before, are ffmpeg's.
  const std::string pillow =
      Sh("/usr/bin/python3 -c \"import sys, hashlib; from PIL import Image; im = Image.open(sys.argv[1]); "
         "[print(hashlib.md5(im.convert('RGB').tobytes()).hexdigest()) for i in range(im.n_frames) "
         "if im.seek(i) is None]\" '" +
             gif + "' 2>&1",
         &code);
  ASSERT_EQ(code, 0) << pillow;
  const std::string ffmpeg = Sh("ffmpeg -v error -i '" + gif +
                                    "' -fps_mode passthrough -pix_fmt rgb24 -f framemd5 - | "
                                    "sed -n 's/^0, .*, \\([0-9a-f]\\{32\\}\\)$/\\1/p'",
                                &code);
  ASSERT_EQ(code, 0) << ffmpeg;
  EXPECT_EQ(std::count(pillow.begin(), pillow.end(), '\n'), static_cast<long>(delays.size()));
  EXPECT_EQ(pillow, ffmpeg);
}

TEST(Capture, UploadsArePillarboxed4kAt60AndCrfSetsTheQuality) {
  test::ScratchDir dir;
  const std::string mp4 = (dir.path() / "up.mp4").string();
  int code = 0;
  std::string out = Sh(Tool() + " capture " + mp4 + " --upload --from 1 --to 1.5 --data " + DataDir(), &code);
  ASSERT_EQ(code, 0) << out;
  auto p = Probe(mp4);
  EXPECT_EQ(p["codec_name"], "h264");
  EXPECT_EQ(p["width"], "3840");
  EXPECT_EQ(p["height"], "2160");
  EXPECT_EQ(p["sample_aspect_ratio"], "1:1");
  EXPECT_EQ(p["display_aspect_ratio"], "16:9");
  EXPECT_EQ(p["r_frame_rate"], "60/1");
  EXPECT_EQ(p["nb_read_frames"], "30");
  EXPECT_EQ(MediaInfo(mp4, "Video;%Format_Profile% CABAC %Format_Settings_CABAC%"), "High@L5.2 CABAC Yes");
  ASSERT_EQ(DecodeFrames(mp4, dir.path() / "frames"), 30);
  // Frame 20 is the screen at 1 s + 20/60 s: the 4:3 picture scaled to 2880x2160 between black
  // bars of 480 columns each.
  const tool::Image frame = Rgb(FrameName(dir.path() / "frames", 20));
  const tool::Image shot = Shot(kTicksPerSecond + kTicksPerSecond / 3, true, dir.path());
  tool::Image picture;
  picture.width = 2880;
  picture.height = 2160;
  picture.pixels.resize(2880u * 2160u * 3u);
  tool::Scaler(320, 200, 2880, 2160).ToRgb(shot, picture.pixels.data());
  ASSERT_EQ(frame.width, 3840);
  tool::Image inside = picture;
  int brightest = 0;
  for (int y = 0; y < 2160; ++y) {
    const uint8_t* row = &frame.pixels[static_cast<std::size_t>(y) * 3840 * 3];
    std::memcpy(&inside.pixels[static_cast<std::size_t>(y) * 2880 * 3], row + 480 * 3, 2880 * 3);
    for (int x = 0; x < 3840; ++x) {
      if (x >= 478 && x < 3362) continue;  // the edges of the picture blur into the bars a little
      for (int c = 0; c < 3; ++c) brightest = std::max<int>(brightest, row[x * 3 + c]);
    }
  }
  EXPECT_LE(brightest, 3) << "the bars are black";
  EXPECT_LT(MeanAbsDiff(inside, picture), 3.0);
  // A lower --crf is a better, larger picture.
  std::map<int, std::uintmax_t> sizes;
  for (int crf : {12, 36}) {
    const std::string v = (dir.path() / (std::string("q").append(std::to_string(crf)) + ".mp4")).string();
    out = Sh(Tool() + " capture " + v + " --size 640x480 --crf " + std::to_string(crf) + " --from 1 --to 2 --data " +
                 DataDir(),
             &code);
    ASSERT_EQ(code, 0) << out;
    sizes[crf] = fs::file_size(v);
  }
  EXPECT_GT(sizes[12], 3 * sizes[36]);
}

}  // namespace
