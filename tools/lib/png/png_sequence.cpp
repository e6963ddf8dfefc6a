// PNG sequences: the pattern of their names, one file a frame made in a hidden folder, then renamed into place.
#include "lib/png/png_sequence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "lib/files/output_file.h"
#include "lib/files/temp_file.h"
#include "lib/screen/render.h"
#include "lib/text_format.h"
#include "platform/clock.h"

namespace tool {
namespace {

// A frame's file in the hidden folder: its number.
std::string StagedName(const std::string& folder, int64_t number) { return folder + "/" + std::to_string(number); }

// Writes the frame to path; false and error, naming the frame by name, if it cannot be written.
bool WriteNewFile(const std::string& path, const std::string& name, const std::vector<uint8_t>& bytes,
                  std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  std::size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<std::size_t>(n);
  }
  const int why = errno;
  const bool closed = fd >= 0 && close(fd) == 0;
  if (fd >= 0 && done == bytes.size() && closed) return true;
  error = "cannot write " + Quoted(name) + ": " + std::strerror(fd < 0 || done < bytes.size() ? why : errno);
  unlink(path.c_str());
  return false;
}

void AppendChunk(std::vector<uint8_t>& png, const char* type, const std::string& data) {
  const auto put32 = [&png](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
  };
  put32(static_cast<uint32_t>(data.size()));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(static_cast<uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt))));
}

// The tEXt chunks of a frame: its time in the run in seconds, and its number at the rate.
std::vector<uint8_t> WithTime(const std::vector<uint8_t>& body, int64_t number, Rate rate) {
  std::vector<uint8_t> png = body;
  const int64_t ns = platform::TicksToNs(FrameTicks(number, rate));
  char seconds[40];
  std::snprintf(seconds, sizeof seconds, "%lld.%09lld", static_cast<long long>(ns / 1'000'000'000),
                static_cast<long long>(ns % 1'000'000'000));
  AppendChunk(png, "tEXt", std::string("Time") + '\0' + seconds);
  AppendChunk(png, "tEXt", std::string("Frame") + '\0' + std::to_string(number));
  AppendChunk(png, "IEND", "");
  return png;
}

// Frames into a folder, under their numbers; a held frame is the one before with its own time,
// which is far quicker than compressing it again.
class FrameWriter {
 public:
  // Frame first is numbered 0 in the sequence's names.
  FrameWriter(const OutputSettings& settings, const Pattern& pattern, int64_t first, std::string folder)
      : pattern_(pattern), first_(first), folder_(std::move(folder)), rate_(settings.rate) {
    const PictureArea area = PictureAreaFor(settings.width, settings.height, settings.pad);
    PixelAspectFor(area.width, area.height, aspectX_, aspectY_);
  }

  bool Write(const Image& frame, int64_t number, bool same, std::string& error) {
    const std::string name = StagedName(folder_, number);
    if (!same || body_.empty()) {
      auto bytes = EncodePng(frame, aspectX_, aspectY_, error);
      if (!bytes) return false;
      // Everything but IEND, to which the frame's own text chunks go before a new IEND.
      bytes->resize(bytes->size() - 12);
      body_ = std::move(*bytes);
    }
    // A message names the frame as the sequence will, not the hidden folder it is made in.
    if (!WriteNewFile(name, SequenceName(pattern_, number - first_), WithTime(body_, number, rate_), error))
      return false;
    written_.push_back(number);
    return true;
  }

  void RemoveWritten() {
    for (int64_t number : written_) unlink(StagedName(folder_, number).c_str());
    written_.clear();
  }

  const std::vector<int64_t>& written() const { return written_; }
  const std::string& folder() const { return folder_; }

 private:
  Pattern pattern_;
  int64_t first_;
  std::string folder_;
  Rate rate_;
  int aspectX_ = 0;
  int aspectY_ = 0;
  std::vector<uint8_t> body_;
  std::vector<int64_t> written_;
};

class Sequence final : public PngSequence {
 public:
  Sequence(const OutputSettings& settings, const Pattern& pattern, std::unique_ptr<OwnedFolder> folder, int64_t first,
           std::vector<std::string> madeFolders)
      : pattern_(pattern),
        folder_(std::move(folder)),
        writer_(settings, pattern, first, folder_->path()),
        first_(first),
        madeFolders_(std::move(madeFolders)) {}
  ~Sequence() override { Abandon(); }

  bool Write(const Image& frame, int64_t number, bool same, std::string& error) override {
    return writer_.Write(frame, number, same, error);
  }

  bool Finish(std::string& error) override { return Place(writer_.written(), error); }

  bool FinishFrames(int64_t first, int64_t end, std::string& error) override {
    std::vector<int64_t> numbers;
    for (int64_t k = first; k < end; ++k) numbers.push_back(k);
    return Place(numbers, error);
  }

  void Abandon() override {
    if (done_) return;
    done_ = true;
    std::error_code ec;
    std::filesystem::remove_all(writer_.folder(), ec);
    folder_->Release();
    // The folders made for the sequence go again unless it was placed in them.
    if (!placed_) {
      for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) rmdir(it->c_str());
    }
  }

  bool rgbOnly() const override { return false; }
  const std::string& folder() const override { return writer_.folder(); }

 private:
  // Every frame's name is looked at before the first is renamed: each must be a new name or a
  // regular file that may be written, whose permissions its new frame keeps.
  bool Place(const std::vector<int64_t>& numbers, std::string& error) {
    std::vector<OutputTarget> targets(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const std::string name = SequenceName(pattern_, numbers[i] - first_);
      if (!ResolveOutput(name, targets[i], error)) break;
      if (targets[i].kind != OutputTarget::Kind::kReplace) {
        error = "cannot write " + Quoted(name) + ": a PNG sequence writes regular files, and this is not one";
        break;
      }
      if (targets[i].exists) chmod(StagedName(writer_.folder(), numbers[i]).c_str(), targets[i].mode);
    }
    for (std::size_t i = 0; i < numbers.size() && error.empty(); ++i) {
      if (rename(StagedName(writer_.folder(), numbers[i]).c_str(), targets[i].path.c_str()) != 0) {
        error = "cannot write " + Quoted(SequenceName(pattern_, numbers[i] - first_)) + ": " + std::strerror(errno);
      } else {
        placed_ = true;
      }
    }
    Abandon();
    return error.empty();
  }

  Pattern pattern_;
  std::unique_ptr<OwnedFolder> folder_;
  FrameWriter writer_;
  int64_t first_;
  std::vector<std::string> madeFolders_;
  bool placed_ = false;
  bool done_ = false;
};

// Makes the folders of path that are not there, outermost first, and lists them in made; false
// and errno in why when one cannot be made (those made before stay listed).
bool MakeFolders(const std::filesystem::path& dir, std::vector<std::string>& made, int& why) {
  if (dir.empty()) return true;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return true;
  if (errno != ENOENT) {
    why = errno;
    return false;
  }
  if (!MakeFolders(dir.parent_path(), made, why)) return false;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    why = errno;
    return false;
  }
  made.push_back(dir.string());
  return true;
}

class SequencePart final : public FrameOutput {
 public:
  SequencePart(const OutputSettings& settings, const Pattern& pattern, int64_t first, const std::string& folder)
      : writer_(settings, pattern, first, folder) {}
  bool Write(const Image& frame, int64_t number, bool same, std::string& error) override {
    return writer_.Write(frame, number, same, error);
  }
  bool Finish(std::string& /*error*/) override { return true; }
  void Abandon() override { writer_.RemoveWritten(); }
  bool rgbOnly() const override { return false; }

 private:
  FrameWriter writer_;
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
    if (j < path.size() && path[j] == '0') ++j;
    while (j < path.size() && path[j] >= '0' && path[j] <= '9' && width < 100) width = width * 10 + (path[j++] - '0');
    if (j >= path.size() || path[j] != 'd' || width > 18) {
      error = Quoted(path) + ": a PNG sequence takes one %d or %05d for the frame number, and %% for a percent sign";
      return std::nullopt;
    }
    ++directives;
    pattern.width = width;
    part = &pattern.suffix;
    i = j;
  }
  if (directives != 1) {
    error = Quoted(path) + ": a PNG sequence takes exactly one %d or %05d for the frame number";
    return std::nullopt;
  }
  return pattern;
}

std::string SequenceName(const Pattern& pattern, int64_t number) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < pattern.width) {
    digits.insert(0, static_cast<std::size_t>(pattern.width) - digits.size(), '0');
  }
  return pattern.prefix + digits + pattern.suffix;
}

std::unique_ptr<PngSequence> OpenPngSequence(const OutputSettings& settings, int64_t firstFrame, std::string& error) {
  const auto pattern = ParsePattern(settings.path, error);
  if (!pattern) return nullptr;
  int why = 0;
  const std::filesystem::path dir = std::filesystem::path(SequenceName(*pattern, 0)).parent_path();
  std::vector<std::string> made;
  auto folder = std::make_unique<OwnedFolder>();
  bool ready = MakeFolders(dir, made, why);
  if (ready) {
    // What a capture to the same name that was killed left behind goes first.
    RemoveAbandonedFolders(SequenceName(*pattern, 0), "frames");
    ready = folder->Create(SequenceName(*pattern, 0), "frames", why);
  }
  if (!ready) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
    error = "cannot write frames into " + Quoted(dir.empty() ? "." : dir.string()) + ": " + std::strerror(why);
    return nullptr;
  }
  return std::make_unique<Sequence>(settings, *pattern, std::move(folder), firstFrame, std::move(made));
}

std::unique_ptr<FrameOutput> OpenPngSequencePart(const OutputSettings& settings, const std::string& folder,
                                                 int64_t firstFrame, std::string& error) {
  const auto pattern = ParsePattern(settings.path, error);
  if (!pattern) return nullptr;
  return std::make_unique<SequencePart>(settings, *pattern, firstFrame, folder);
}

}  // namespace tool
