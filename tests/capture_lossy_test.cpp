// intro-tool capture end to end in the lossy formats and those to post: MP4 as browsers play it
// and its sync samples, WebM and GIF, a GIF that stays small, uploads in 4K and --crf.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "lib/run/timing.h"
#include "lib/screen/render.h"
#include "test_support.h"

namespace {

using namespace capture_test;
using platform::kTicksPerSecond;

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
  EXPECT_EQ(p["nb_read_frames"], std::to_string(kFadeFrames));
  EXPECT_EQ(p["color_space"], "bt709");
  const int n = DecodeFrames(mp4, dir.path() / "frames");
  ASSERT_EQ(n, kFadeFrames);
  // The fade-in changes every other frame: each held one, written without the encoder, shows
  // exactly the picture before, and the encoder's pictures after it are in their place.
  const auto packets = Packets(mp4);
  ASSERT_EQ(packets.size(), static_cast<std::size_t>(kFadeFrames));
  int held = 0;
  for (int j = 1; j < kFadeFrames; ++j) {
    if (packets[j].first >= 100) continue;
    ++held;
    EXPECT_TRUE(Rgb(FrameName(dir.path() / "frames", j)).pixels == Rgb(FrameName(dir.path() / "frames", j - 1)).pixels)
        << "held frame " << j;
  }
  EXPECT_GT(held, 20);
  // Lossy, but close: the colours are converted and tagged alike.
  for (int j : {10, 60}) {
    const double diff = MeanAbsDiff(Rgb(FrameName(dir.path() / "frames", j)),
                                    Shot(tool::FrameTicks(kFadeFirst + j, tool::kVgaRate), false, dir.path()));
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
  int magickFadeFrames = 0;
  int magickDelay = 0;
  for (std::string line; std::getline(lines, line); ++magickFadeFrames) magickDelay += std::atoi(line.c_str());
  EXPECT_EQ(magickFadeFrames, static_cast<int>(delays.size()));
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
  tool::AreaScaler(320, 200, 2880, 2160).ToRgb(shot, picture.pixels.data());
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
