// Hidden folders beside an output, created the way mkdtemp makes them.
#include "lib/temp_file.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>

namespace tool {

std::optional<std::string> CreateFolderBeside(const std::string& target, std::string_view tag, int& why) {
  const std::filesystem::path path(target);
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = path.filename().string();
  std::string folder = (dir / ("." + name + "." + std::string(tag) + ".XXXXXX")).string();
  if (!mkdtemp(folder.data())) {
    why = errno;
    return std::nullopt;
  }
  return folder;
}

}  // namespace tool
