// The page's "Make your own": pictures the browser decoded, made into a data set by the remix core.
//
// The page (page/remix.js) decodes each picture itself, copies its pixels into the room
// web_remix_picture gives, and asks web_remix for a data set whenever a picture or a choice
// changes. The pictures stay here between remixes, so a changed choice is not a new decode.
// The data set is written into a folder of the module's own file system, which the page then
// plays and offers for download: nothing leaves the page.
#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lib/remix/core/remix.h"

namespace {

constexpr const char* kNames[4] = {"data.000", "data.001", "data.002", "data.003"};

std::array<std::optional<remix::Picture>, 3> given;
std::string message;  // the last remix's report, or why it made nothing

// A whole regular file of the module's own file system, or nothing (errno says why).
std::optional<std::vector<uint8_t>> ReadAll(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const int readError = got < 0 ? errno : 0;
  close(fd);
  if (readError != 0) {
    errno = readError;
    return std::nullopt;
  }
  return bytes;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return close(fd) == 0;
}

}  // namespace

extern "C" {

// Called by the page for each picture it decoded, slot 0 to 2 (title, second, third): room for
// width x height pixels of four bytes (red, green, blue, alpha), which the page fills before
// its next web_remix. Null when the remix takes no picture that large (the page says so).
EMSCRIPTEN_KEEPALIVE uint8_t* web_remix_picture(int slot, int width, int height) {
  if (slot < 0 || slot > 2) return nullptr;
  given[slot].reset();
  if (width <= 0 || height <= 0 || width > remix::kMaxSide || height > remix::kMaxSide ||
      int64_t{width} * height > remix::kMaxPixels) {
    return nullptr;
  }
  remix::Picture& picture = given[slot].emplace();
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  return picture.rgba.data();
}

// Called by the page when the user takes a picture off its slot: the default's plays there.
EMSCRIPTEN_KEEPALIVE void web_remix_clear(int slot) {
  if (slot >= 0 && slot <= 2) given[slot].reset();
}

// Called by the page to make the data set of the pictures given, with the tool's choices as
// numbers in the order of remix::Fit, remix::Dither and remix::Order, strength in percent. The
// pictures not given come from the data set in defaultsDir; the four files are written into
// dir, made if it is not there. 1 when they are, and web_remix_message has the report; 0 when
// not, and it has why.
EMSCRIPTEN_KEEPALIVE int web_remix(int fit, int dither, int strength, int order, const char* defaultsDir,
                                   const char* dir) {
  remix::Options options;
  options.fit = static_cast<remix::Fit>(fit);
  options.dither = static_cast<remix::Dither>(dither);
  options.strength = strength;
  options.order = static_cast<remix::Order>(order);
  // A default file the site lacks stays empty; the core says so only if it needs it.
  remix::DataFiles defaults;
  for (int i = 0; i < 4; ++i) {
    if (auto bytes = ReadAll(std::string(defaultsDir) + "/" + kNames[i])) defaults[i] = std::move(*bytes);
  }
  std::string error;
  const std::optional<remix::Result> made = remix::Remix(given, options, defaults, error);
  if (!made) {
    message = error;
    return 0;
  }
  if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
    message = std::string("the data set's folder could not be made: ") + std::strerror(errno);
    return 0;
  }
  for (int i = 0; i < 4; ++i) {
    if (!WriteAll(std::string(dir) + "/" + kNames[i], made->files[i])) {
      message = std::string(kNames[i]) + " could not be written: " + std::strerror(errno);
      return 0;
    }
  }
  message = made->report.Summary();
  return 1;
}

// The last web_remix's report, or why it made nothing, for the page to show.
EMSCRIPTEN_KEEPALIVE const char* web_remix_message() { return message.c_str(); }

}  // extern "C"
