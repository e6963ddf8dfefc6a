// Inputs opened only when they are regular files, without waiting, and read in pieces.
#include "lib/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/text_format.h"

namespace tool {

std::string KindOfFile(unsigned mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  struct stat st {};
  // Looked at before it is opened: opening a FIFO waits for a writer, and opening some devices
  // does something of its own.
  if (stat(path.c_str(), &st) != 0) {
    error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = Quoted(path) + " is " + KindOfFile(st.st_mode) + ", not a regular file";
    notRegular_ = true;
    return false;
  }
  fd_ = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  // The name may have been swapped for something else since it was looked at.
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = Quoted(path) + " is " + KindOfFile(st.st_mode) + ", not a regular file";
    notRegular_ = true;
    close(fd_);
    fd_ = -1;
    return false;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  size_ = st.st_size;
  mode_ = st.st_mode;
  return true;
}

long InputFile::Read(uint8_t* buffer, std::size_t count, std::string& error) {
  for (;;) {
    const ssize_t n = read(fd_, buffer, count);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error = "cannot read " + Quoted(path_) + ": " + std::strerror(errno);
    return -1;
  }
}

bool InputFile::ReadUpTo(std::size_t max, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  uint8_t buffer[65536];
  while (bytes.size() < max) {
    const long n = Read(buffer, std::min(sizeof buffer, max - bytes.size()), error);
    if (n < 0) return false;
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return true;
}

}  // namespace tool
