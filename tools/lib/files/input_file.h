// The tools' inputs: regular files only, never waited on, read no further than they need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path for reading. A name that is not a regular file (a directory, a FIFO, a device,
  // a socket) is refused before it is opened, so none can make the tool wait or read forever;
  // false and error then, or when it cannot be opened.
  bool Open(const std::string& path, std::string& error);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The size the file system gives (a file in /proc may hold more than it says).
  int64_t size() const { return size_; }
  // Its type and permission bits.
  unsigned mode() const { return mode_; }
  // After a failed Open: the name was there but no regular file.
  bool notRegular() const { return notRegular_; }
  // Up to count bytes from where the file stands: how many (0 at its end), or -1 and error.
  long Read(uint8_t* buffer, std::size_t count, std::string& error);
  // Everything from where the file stands to its end, at most max bytes: a file larger than
  // that is read only so far. False and error when a read fails.
  bool ReadUpTo(std::size_t max, std::vector<uint8_t>& bytes, std::string& error);

 private:
  std::string path_;
  int fd_ = -1;
  int64_t size_ = 0;
  unsigned mode_ = 0;
  bool notRegular_ = false;
};

// "is a directory", "is a FIFO", ... for the kind of file st_mode names.
std::string KindOfFile(unsigned mode);

}  // namespace tool
