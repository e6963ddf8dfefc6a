// PNG sequences: the pattern of their names, and one file written a frame (a copy for a held frame).
#include "lib/png_sequence.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "lib/render.h"

namespace tool {
namespace {

// Writes each frame as its own numbered PNG. Open has to succeed before the first Write, because
// it sets the pattern and pixel aspect that Write relies on. Write keeps the names in order, which
// lets a held frame be copied from the one before it and lets Abandon delete what was written.
class PngSequenceOutput final : public FrameOutput {
 public:
  bool Open(const OutputSettings& settings, std::string& error) {
    auto pattern = ParsePattern(settings.path, error);
    if (!pattern) return false;
    pattern_ = *pattern;
    // Puts a sample number in, so that the folder is taken from a whole name: "frames/f%05d.png"
    // becomes "frames/f0.png", and its parent is "frames". A bare file name has an empty parent,
    // hence ".".
    std::filesystem::path dir = std::filesystem::path(pattern_.prefix + "0" + pattern_.suffix).parent_path();
    if (dir.empty()) dir = ".";
    if (access(dir.c_str(), W_OK) != 0) {
      error = "cannot write frames into '" + dir.string() + "': " + std::strerror(errno);
      return false;
    }
    PixelAspectFor(settings.width, settings.height, aspectX_, aspectY_);
    return true;
  }

  bool Write(const Image& frame, int64_t number, bool same, std::string& error) override {
    const std::string name = SequenceName(pattern_, number);
    // Recorded before anything is written, so that Abandon also removes a file that failed
    // halfway. The frame before is therefore at size() - 2, and a first frame marked same is still
    // encoded.
    written_.push_back(name);
    if (same && written_.size() > 1) {
      // An unchanged screen is the same file: copying it is far quicker than compressing again.
      std::error_code ec;
      std::filesystem::copy_file(written_[written_.size() - 2], name, std::filesystem::copy_options::overwrite_existing,
                                 ec);
      if (!ec) return true;
      error = "cannot write '" + name + "': " + ec.message();
      return false;
    }
    error = WritePng(name, frame, aspectX_, aspectY_);
    return error.empty();
  }

  // Nothing is left open between frames, so there is nothing to close here.
  bool Finish(std::string& /*error*/) override { return true; }

  void Abandon() override {
    for (const auto& name : written_) unlink(name.c_str());
    written_.clear();
  }

  bool rgbOnly() const override { return false; }

 private:
  Pattern pattern_;
  int aspectX_ = 0;
  int aspectY_ = 0;
  std::vector<std::string> written_;
};

}  // namespace

std::optional<Pattern> ParsePattern(const std::string& path, std::string& error) {
  Pattern pattern;
  int directives = 0;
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
    int width = 0;
    // The zero is optional: %5d and %05d both give width 5 and pad with zeros, and a plain %d
    // leaves width 0.
    if (j < path.size() && path[j] == '0') ++j;
    while (j < path.size() && path[j] >= '0' && path[j] <= '9' && width < 100) width = width * 10 + (path[j++] - '0');
    // The digit loop stops once width reaches 100, so a long run of digits can't overflow it and
    // is refused here.
    if (j >= path.size() || path[j] != 'd' || width > 18) {
      error = "'" + path + "': a PNG sequence takes one %d or %05d for the frame number, and %% for a percent sign";
      return std::nullopt;
    }
    ++directives;
    pattern.width = width;
    part = &pattern.suffix;
    // Leaves i on the 'd', which the loop's own increment then steps over.
    i = j;
  }
  if (directives != 1) {
    error = "'" + path + "': a PNG sequence takes exactly one %d or %05d for the frame number";
    return std::nullopt;
  }
  return pattern;
}

std::string SequenceName(const Pattern& pattern, int64_t number) {
  std::string digits = std::to_string(number);
  // The width is a minimum: at width 5, 42 becomes "00042" while 123456 keeps its six digits.
  if (static_cast<int>(digits.size()) < pattern.width) {
    digits.insert(0, static_cast<std::size_t>(pattern.width) - digits.size(), '0');
  }
  return pattern.prefix + digits + pattern.suffix;
}

std::unique_ptr<FrameOutput> OpenPngSequence(const OutputSettings& settings, std::string& error) {
  auto out = std::make_unique<PngSequenceOutput>();
  if (!out->Open(settings, error)) return nullptr;
  return out;
}

}  // namespace tool
