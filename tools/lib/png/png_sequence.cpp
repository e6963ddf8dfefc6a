// PNG sequences: one file a frame, made in a hidden folder, then renamed into place.
#include "lib/png/png_sequence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "lib/files/output_file.h"
#include "lib/png/png_io.h"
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

}  // namespace

PngSequencePart::PngSequencePart(const OutputSettings& settings, std::string folder, int64_t firstFrame)
    : pattern_(settings.pattern), first_(firstFrame), folder_(std::move(folder)), rate_(settings.rate) {
  const platform::Area area = PictureAreaFor(settings.width, settings.height, settings.pad);
  PixelAspectFor(area.width, area.height, aspectX_, aspectY_);
}

bool PngSequencePart::Write(const Image& frame, int64_t number, bool same, std::string& error) {
  const std::string name = StagedName(folder_, number);
  if (!same || body_.empty()) {
    auto bytes = EncodePng(frame, aspectX_, aspectY_, error);
    if (!bytes) return false;
    // Everything but IEND, to which the frame's own text chunks go before a new IEND.
    bytes->resize(bytes->size() - 12);
    body_ = std::move(*bytes);
  }
  // A message names the frame as the sequence will, not the hidden folder it is made in.
  if (!WriteNewFile(name, SequenceName(pattern_, number - first_), WithTime(body_, number, rate_), error)) return false;
  written_.push_back(number);
  return true;
}

void PngSequencePart::Abandon() {
  for (int64_t number : written_) unlink(StagedName(folder_, number).c_str());
  written_.clear();
}

PngSequence::PngSequence(const OutputSettings& settings, std::unique_ptr<OwnedFolder> folder, int64_t firstFrame,
                         std::vector<std::string> madeFolders)
    : pattern_(settings.pattern),
      folder_(std::move(folder)),
      frames_(settings, folder_->path(), firstFrame),
      first_(firstFrame),
      madeFolders_(std::move(madeFolders)) {}

bool PngSequence::FinishFrames(int64_t first, int64_t end, std::string& error) {
  std::vector<int64_t> numbers;
  for (int64_t k = first; k < end; ++k) numbers.push_back(k);
  return Place(numbers, error);
}

void PngSequence::Abandon() {
  if (done_) return;
  done_ = true;
  std::error_code ec;
  std::filesystem::remove_all(frames_.folder(), ec);
  folder_->Release();
  // The folders made for the sequence go again unless it was placed in them.
  if (!placed_) {
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) rmdir(it->c_str());
  }
}

bool PngSequence::Place(const std::vector<int64_t>& numbers, std::string& error) {
  std::vector<OutputTarget> targets(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::string name = SequenceName(pattern_, numbers[i] - first_);
    if (!ResolveOutput(name, targets[i], error)) break;
    if (targets[i].kind != OutputTarget::Kind::kReplace) {
      error = "cannot write " + Quoted(name) + ": a PNG sequence writes regular files, and this is not one";
      break;
    }
    if (targets[i].exists) chmod(StagedName(frames_.folder(), numbers[i]).c_str(), targets[i].mode);
  }
  for (std::size_t i = 0; i < numbers.size() && error.empty(); ++i) {
    if (rename(StagedName(frames_.folder(), numbers[i]).c_str(), targets[i].path.c_str()) != 0) {
      error = "cannot write " + Quoted(SequenceName(pattern_, numbers[i] - first_)) + ": " + std::strerror(errno);
    } else {
      placed_ = true;
    }
  }
  Abandon();
  return error.empty();
}

std::unique_ptr<PngSequence> OpenPngSequence(const OutputSettings& settings, int64_t firstFrame, std::string& error) {
  const Pattern& pattern = settings.pattern;
  int why = 0;
  const std::filesystem::path dir = std::filesystem::path(SequenceName(pattern, 0)).parent_path();
  std::vector<std::string> made;
  auto folder = std::make_unique<OwnedFolder>();
  bool ready = MakeFolders(dir, made, why);
  if (ready) {
    // What a capture to the same name that was killed left behind goes first.
    RemoveAbandonedFolders(SequenceName(pattern, 0), "frames");
    ready = folder->Create(SequenceName(pattern, 0), "frames", why);
  }
  if (!ready) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
    error = "cannot write frames into " + Quoted(dir.empty() ? "." : dir.string()) + ": " + std::strerror(why);
    return nullptr;
  }
  return std::make_unique<PngSequence>(settings, std::move(folder), firstFrame, std::move(made));
}

}  // namespace tool
