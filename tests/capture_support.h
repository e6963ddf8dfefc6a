// What the capture tests share: intro-tool and ffmpeg runs, the data set, shots and frames read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/screen/image.h"
#include "platform/host.h"

namespace capture_test {

namespace fs = std::filesystem;

// Runs a command line through the shell; its exit status in code, its output (both streams) back.
std::string Sh(const std::string& command, int* code);

// The intro-tool under test.
std::string Tool();

// The build's data set when it is there, otherwise one written for these tests.
const std::string& DataDir();

// The time of a frame written to the nanosecond, which parses back to its own tick.
std::string SecondsOf(platform::Ticks t);

// ffprobe's fields of the video stream, frames counted.
std::map<std::string, std::string> Probe(const std::string& file);

// What mediainfo, a reader of its own, says of a file for a template such as "Video;%Default%",
// its line end left off.
std::string MediaInfo(const std::string& file, const std::string& inform);

// A PNG read back as RGB, whether it was indexed or not.
tool::Image Rgb(const std::string& png);

// intro-tool shot at t of the data set, as RGB (through dir/shot.png).
tool::Image Shot(platform::Ticks t, bool raw, const fs::path& dir);

// Decodes every frame of a video to dir/NNNN.png, numbered from 0; returns how many.
int DecodeFrames(const std::string& video, const fs::path& dir);

// dir/NNNN.png of frame n.
std::string FrameName(const fs::path& dir, int n);

// The bytes of a file.
std::string ReadBytes(const std::string& path);

// The packets of a video's stream, as ffprobe reads them: each one's size, and whether it is a
// key frame.
std::vector<std::pair<int, bool>> Packets(const std::string& video);

// The mean difference of two images' bytes; huge when they differ in size.
double MeanAbsDiff(const tool::Image& a, const tool::Image& b);

// 1 s to 2 s is the middle of the first fade-in: every frame differs from the one before.
inline constexpr int64_t kFadeFirst = 71;   // the first refresh at or after 1 s
inline constexpr int64_t kFadeFrames = 70;  // refreshes 71 to 140

}  // namespace capture_test
