// The kinds of output by their names, a PNG sequence's split around its number as it is told.
#include "lib/output/output.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "lib/text_format.h"

namespace tool {
namespace {

// Splits the name around its one %d or %0Nd; "%%" is a plain percent sign. Nothing, and
// error, for any other use of %.
std::optional<Pattern> ParsePattern(const std::string& path, std::string& error) {
  Pattern pattern;
  int directives = 0;
  // Literal text goes through part, which moves from the prefix to the suffix at the number:
  // "a%%%05d.png" gives "a%", width 5 and ".png".
  std::string* part = &pattern.prefix;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      *part += path[i];
      continue;
    }
    if (i + 1 < path.size() && path[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // Stays 0 for a plain %d, which means no padding. The loop below stops once width reaches 100,
    // so a long run of digits cannot overflow it, and the limit of 18 then refuses the name.
    int width = 0;
    if (j < path.size() && path[j] == '0') ++j;
    while (j < path.size() && path[j] >= '0' && path[j] <= '9' && width < 100) width = width * 10 + (path[j++] - '0');
    if (j >= path.size() || path[j] != 'd' || width > 18) {
      error = Quoted(path) + ": a PNG sequence takes one %d or %05d for the frame number, and %% for a percent sign";
      return std::nullopt;
    }
    ++directives;
    pattern.width = width;
    part = &pattern.suffix;
    // Left on the 'd', which the loop's own step passes.
    i = j;
  }
  // A second number has overwritten the width by now, which does no harm as the whole name is
  // refused.
  if (directives != 1) {
    error = Quoted(path) + ": a PNG sequence takes exactly one %d or %05d for the frame number";
    return std::nullopt;
  }
  return pattern;
}

}  // namespace

std::string SequenceName(const Pattern& pattern, int64_t number) {
  std::string digits = std::to_string(number);
  // With width 5, 42 becomes "00042"; a number with more digits than the width is written whole,
  // never cut.
  if (static_cast<int>(digits.size()) < pattern.width) {
    digits.insert(0, static_cast<std::size_t>(pattern.width) - digits.size(), '0');
  }
  return pattern.prefix + digits + pattern.suffix;
}

std::optional<OutputName> ParseOutputName(const std::string& path, std::string& error) {
  std::string lower = std::filesystem::path(path).extension().string();
  // Taken as unsigned char because tolower is undefined for negative values, which bytes beyond
  // ASCII can be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  bool numbered = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      // Pairs are skipped whole, so "100%%.mp4" is a plain video name, while a lone percent sign
      // as in "100%.mp4" counts as a number and is refused below for its extension.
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
    auto pattern = ParsePattern(path, error);
    // ParsePattern has already filled error.
    if (!pattern) return std::nullopt;
    return OutputName{OutputKind::kPngSequence, std::move(*pattern)};
  }
  if (lower == ".mkv") return OutputName{OutputKind::kMkv, {}};
  if (lower == ".mp4") return OutputName{OutputKind::kMp4, {}};
  if (lower == ".webm") return OutputName{OutputKind::kWebm, {}};
  if (lower == ".gif") return OutputName{OutputKind::kGif, {}};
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
