// The stamp of a capture: written by the muxer into the video's comment, read back by verify.
#include "lib/video/capture_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "intro_version.h"
#include "lib/video/libav_library.h"

namespace tool {
namespace {

// FormatStamp writes these words and ParseStamp looks for them, so a change here stops stamps in
// existing videos from being read. kTool must also stay the start of the tool name that StampFor
// sets.
constexpr std::string_view kData = "data SHA-256 ";
constexpr std::string_view kFrames = "frames ";
constexpr std::string_view kTool = "intro-tool ";

template <typename Number>
bool ReadNumber(std::string_view& text, Number& value) {
  // from_chars needs no terminating NUL, which suits a view into the middle of a stamp. It skips
  // no leading space, and a number too large for the type is an error. text moves on only when a
  // number was read.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool ReadWord(std::string_view& text, std::string_view word) {
  // A text shorter than word compares unequal. On failure text stays as it was, so ParseStamp can
  // try the next kind of item on it.
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}

bool IsHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

CaptureStamp StampFor(const std::string& dataSha256, int64_t firstFrame, int64_t endFrame, Rate rate, int width,
                      int height, bool pad) {
  // endFrame is one past the capture, while the stamp names its last frame: 71 and 141 are kept as
  // 71 to 140.
  return CaptureStamp{"intro-tool " INTRO_VERSION, dataSha256, firstFrame, endFrame - 1, rate, width, height, pad};
}

std::string FormatStamp(const CaptureStamp& s) {
  // The second time is when the last frame ends, hence lastFrame + 1: frames 71 to 140 run until
  // the time of frame 141.
  return s.tool + "; " + std::string(kData) + s.dataSha256 + "; " + std::string(kFrames) +
         std::to_string(s.firstFrame) + " to " + std::to_string(s.lastFrame) + " at " + std::to_string(s.rate.num) +
         "/" + std::to_string(s.rate.den) + " a second, " + FormatTime(FrameTicks(s.firstFrame, s.rate)) + " to " +
         FormatTime(FrameTicks(s.lastFrame + 1, s.rate)) + "; " + std::to_string(s.width) + "x" +
         std::to_string(s.height) + (s.pad ? " padded" : "");
}

// Items may come in any order, and one of an unknown kind is skipped. A known kind that is
// malformed rejects the whole stamp.
std::optional<CaptureStamp> ParseStamp(std::string_view text) {
  CaptureStamp stamp;
  bool data = false, frames = false, size = false;
  while (!text.empty()) {
    const std::size_t end = text.find("; ");
    std::string_view item = text.substr(0, end);
    // Without a further separator, item was the whole rest, and an empty text ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    if (item.substr(0, kTool.size()) == kTool && stamp.tool.empty()) {
      stamp.tool = std::string(item);
    } else if (ReadWord(item, kData)) {
      if (item.size() != 64 || !IsHex(item)) return std::nullopt;
      stamp.dataSha256 = std::string(item);
      data = true;
    } else if (ReadWord(item, kFrames)) {
      // The times after the rate are for people; the frames and the rate say it exactly.
      if (!ReadNumber(item, stamp.firstFrame) || !ReadWord(item, " to ") || !ReadNumber(item, stamp.lastFrame) ||
          !ReadWord(item, " at ") || !ReadNumber(item, stamp.rate.num) || !ReadWord(item, "/") ||
          !ReadNumber(item, stamp.rate.den))
        return std::nullopt;
      // Equal first and last frames are fine: that is a capture of one frame.
      if (stamp.firstFrame < 0 || stamp.lastFrame < stamp.firstFrame || stamp.rate.num <= 0 || stamp.rate.den <= 0)
        return std::nullopt;
      frames = true;
    } else if (!item.empty() && item[0] >= '1' && item[0] <= '9') {
      if (!ReadNumber(item, stamp.width) || !ReadWord(item, "x") || !ReadNumber(item, stamp.height))
        return std::nullopt;
      // By now the numbers are gone from item: "1600x1200 padded" has left " padded". Whatever
      // remains after that word rejects the stamp.
      stamp.pad = ReadWord(item, " padded");
      if (!item.empty() || stamp.width < 1 || stamp.height < 1 || stamp.width > 16384 || stamp.height > 16384)
        return std::nullopt;
      size = true;
    }
  }
  if (stamp.tool.empty() || !data || !frames || !size) return std::nullopt;
  return stamp;
}

bool DataSetSha256(int dataDir, std::string& hex, std::string& error) {
  AVSHA* sha = Av().av_sha_alloc();
  if (!sha) {
    error = "out of memory";
    return false;
  }
  // One hash runs through all four files, so the boundaries between them leave no trace in the
  // digest.
  Av().av_sha_init(sha, 256);
  bool ok = true;
  for (const char* name : {"data.000", "data.001", "data.002", "data.003"}) {
    // What the run could not read as a data file is none to it either.
    const int fd = openat(dataDir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that is read.
    // O_NONBLOCK keeps the open from waiting on a FIFO before this point.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      continue;
    }
    std::array<uint8_t, 1 << 16> buffer;
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      // A read interrupted by a signal has delivered nothing and is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = "cannot read " + std::string(name) + ": " + std::strerror(errno);
        ok = false;
      }
      if (got <= 0) break;
      Av().av_sha_update(sha, buffer.data(), static_cast<std::size_t>(got));
    }
    close(fd);
    // Leaving the loop instead of returning lets the hash still be finished and freed below.
    if (!ok) break;
  }
  uint8_t digest[32];
  Av().av_sha_final(sha, digest);
  Av().av_free(sha);
  // hex is left untouched when a read failed.
  if (!ok) return false;
  static const char kDigits[] = "0123456789abcdef";
  hex.clear();
  for (uint8_t byte : digest) {
    // The high half comes first, so byte 0x9f is written "9f", in the lower case that IsHex
    // demands.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return true;
}

}  // namespace tool
