// Hidden files and folders beside an output, created the way mkstemp and mkdtemp make them.
#include "lib/temp_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tool {
namespace {

// ".NAME" + tail + ".XXXXXX" in the target's folder.
std::string HiddenTemplate(const std::string& target, std::string_view tail) {
  const std::filesystem::path path(target);
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  return (dir / ("." + path.filename().string() + std::string(tail) + ".XXXXXX")).string();
}

}  // namespace

std::optional<std::string> CreateFileBeside(const std::string& target, std::string& error) {
  std::string temp = HiddenTemplate(target, "");
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create '" + target + "': " + std::strerror(errno);
    return std::nullopt;
  }
  // mkstemp makes it private to the user; the finished output gets what any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return temp;
}

std::optional<std::string> CreateFolderBeside(const std::string& target, std::string_view tag, std::string& error) {
  std::string dir = HiddenTemplate(target, "." + std::string(tag));
  if (!mkdtemp(dir.data())) {
    error = "cannot create '" + target + "': " + std::strerror(errno);
    return std::nullopt;
  }
  return dir;
}

}  // namespace tool
