// The kinds of output by their names, and the one place that opens either kind.
#include "lib/output/output.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "lib/png/png_sequence.h"
#include "lib/text_format.h"

namespace tool {

std::optional<OutputKind> OutputKindOf(const std::string& path, std::string& error) {
  std::string lower = std::filesystem::path(path).extension().string();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  bool numbered = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      if (i + 1 < path.size() && path[i + 1] == '%') {
        ++i;
      } else {
        numbered = true;
      }
    }
  }
  if (numbered) {
    if (lower != ".png") {
      error = Quoted(path) + ": a numbered name makes a PNG sequence and must end in .png";
      return std::nullopt;
    }
    std::string patternError;
    if (!ParsePattern(path, patternError)) {
      error = patternError;
      return std::nullopt;
    }
    return OutputKind::kPngSequence;
  }
  if (lower == ".mkv") return OutputKind::kMkv;
  if (lower == ".mp4") return OutputKind::kMp4;
  if (lower == ".webm") return OutputKind::kWebm;
  if (lower == ".gif") return OutputKind::kGif;
  if (lower == ".png") {
    error = Quoted(path) + " is one picture: a PNG sequence needs %05d in its name (one still is intro-tool shot)";
  } else {
    error = Quoted(path) +
            ": the name must end in .mkv (lossless), .mp4, .webm or .gif, or be a PNG sequence such as "
            "frames/%05d.png";
  }
  return std::nullopt;
}

}  // namespace tool
