// The data directory of a run.
#include "lib/files/data_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/text_format.h"

namespace tool {

DataDirectory::~DataDirectory() { Close(); }

bool DataDirectory::Open(const std::string& dir, std::string& error) {
  Close();
  // The current directory is the one kCurrentDirectory names, not a descriptor of ours: a
  // negative value here is not a failure.
  if (dir.empty()) return true;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open data directory " + Quoted(dir) + ": " + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  return true;
}

void DataDirectory::Close() {
  if (fd_ != platform::kCurrentDirectory) close(fd_);
  fd_ = platform::kCurrentDirectory;
}

}  // namespace tool
