// The directory a run reads its data files from, held open for the run.
#pragma once

#include <string>

#include "platform/host.h"

namespace tool {

// The directory a run reads data.000 to data.003 from: --data DIR, or the current directory.
class DataDirectory {
 public:
  DataDirectory() = default;
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;
  ~DataDirectory();

  // Opens dir; an empty name is the current directory, which always succeeds. On failure returns
  // false with the reason in error.
  bool Open(const std::string& dir, std::string& error);
  // For RunConfig::dataDir: platform::kCurrentDirectory for the current directory.
  int fd() const { return fd_; }

 private:
  void Close();

  int fd_ = platform::kCurrentDirectory;
};

}  // namespace tool
