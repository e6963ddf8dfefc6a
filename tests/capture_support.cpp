// What the capture tests share: intro-tool and ffmpeg runs, the data set, shots and frames read back.
#include "capture_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "lib/data/data_set.h"
#include "lib/png/png_io.h"
#include "lib/screen/render.h"
#include "platform/clock.h"
#include "test_support.h"

namespace capture_test {

// Runs intro-tool, ffmpeg, ffprobe and mediainfo through the shell and turns their text or files
// into values that tests compare. The other helpers that start a program go through Sh, which
// needs a non-null code and leaves judging it to the caller. They check it with EXPECT, since
// gtest's ASSERT cannot be used in a function that returns a value, so after a failure they still
// return what they have. Paths are put between single quotes or none, so they must hold no quotes
// or spaces.
std::string Sh(const std::string& command, int* code) {
  std::string out;
  *code = test::Shell(command, &out);
  return out;
}

std::string Tool() { return INTRO_TOOL_PATH; }

// Both statics are set up on the first call and kept for the whole run, so the data set is written
// at most once and its directory outlasts the single tests.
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

std::string SecondsOf(platform::Ticks t) {
  const int64_t ns = platform::TicksToNs(t);
  char text[40];
  // The fraction is padded to nine digits: 1,050,000,000 ns must give 1.050000000, as without the
  // zeros it would read as 1.5 s.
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
    // Splits at the first equals sign, so a value may hold more of them. A key printed twice keeps
    // its last value.
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

std::string MediaInfo(const std::string& file, const std::string& inform) {
  int code = 0;
  std::string out = Sh("mediainfo '--Inform=" + inform + "' '" + file + "'", &code);
  EXPECT_EQ(code, 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

tool::Image Rgb(const std::string& png) {
  std::string error;
  auto image = tool::ReadPng(png, error);
  EXPECT_TRUE(image) << error;
  // An unreadable file gives an empty image, which MeanAbsDiff reports as hugely different.
  if (!image) return {};
  return image->indexed() ? tool::ToRgbImage(*image) : *image;
}

// Each call overwrites the same shot.png, which is read back before returning, so shots can follow
// one another in one directory.
tool::Image Shot(platform::Ticks t, bool raw, const fs::path& dir) {
  const std::string png = (dir / "shot.png").string();
  int code = 0;
  const std::string out =
      Sh(Tool() + " shot " + SecondsOf(t) + " " + png + " --data " + DataDir() + (raw ? " --raw" : ""), &code);
  EXPECT_EQ(code, 0) << out;
  return Rgb(png);
}

int DecodeFrames(const std::string& video, const fs::path& dir) {
  fs::create_directories(dir);
  int code = 0;
  // Strictly: a damaged picture the decoder would hide by repeating the one before is an error.
  const std::string out = Sh("ffmpeg -v error -xerror -err_detect explode -i '" + video +
                                 "' -start_number 0 -pix_fmt rgb24 '" + (dir / "%04d.png").string() + "'",
                             &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "") << "the decoder found fault with " << video;
  // Counts up from 0000.png to the first gap, so the directory must hold no frames of another
  // video.
  int n = 0;
  while (fs::exists(dir / (std::string(4 - std::to_string(n).size(), '0') + std::to_string(n) + ".png"))) ++n;
  return n;
}

// Pads to four digits as ffmpeg's %04d does, so 7 gives 0007.png; n must lie between 0 and 9999.
std::string FrameName(const fs::path& dir, int n) {
  std::string digits = std::to_string(n);
  return (dir / (std::string(4 - digits.size(), '0') + digits + ".png")).string();
}

// A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::pair<int, bool>> Packets(const std::string& video) {
  int code = 0;
  const std::string out =
      Sh("ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of csv=p=0 '" + video + "'", &code);
  EXPECT_EQ(code, 0) << out;
  std::vector<std::pair<int, bool>> packets;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto comma = line.find(',');
    // A line such as 5321,K__ becomes 5321 and true: atoi stops at the comma, and the key flag
    // comes first after it.
    if (comma != std::string::npos) packets.emplace_back(std::atoi(line.c_str()), line[comma + 1] == 'K');
  }
  return packets;
}

double MeanAbsDiff(const tool::Image& a, const tool::Image& b) {
  // The huge value fails any upper bound a test sets, and leaving here on empty images avoids
  // dividing by zero.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
  double sum = 0;
  // Bytes 10 and 20 against 13 and 19 differ by 3 and 1, a mean of 2.0.
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / static_cast<double>(a.pixels.size());
}

}  // namespace capture_test
