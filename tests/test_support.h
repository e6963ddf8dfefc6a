// Helpers the tests share: scratch directories, a bound runtime on the virtual clock, shell runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/harness.h"
#include "platform/host.h"

namespace test {

// A fresh directory under the system's temporary directory, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes bytes to name inside the directory and returns its path.
  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  // An open descriptor of the directory, for RunConfig::dataDir.
  int fd() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_;
};

// The runtime in power-on state, bound to a virtual clock (melt unpaced) for the life of the
// object, so a test can call primitives directly. Counts the Delay calls and keeps the
// standard output of the run. Files open relative to dataDir.
class Runtime : public platform::Sink {
 public:
  explicit Runtime(int dataDir = platform::kCurrentDirectory);
  ~Runtime() override;

  // Calls body; returns the exit code if it ended the run (Halt, runtime error), else -1.
  int Call(const std::function<void()>& body);

  void DelayCalled(uint16_t ms) override;

  int64_t delayedMs = 0;         // the sum of all Delay arguments
  std::vector<uint16_t> delays;  // every Delay argument in order
  // Standard output of the run.
  const std::string& output() const { return harness_.output(); }

 private:
  platform::Harness harness_;
};

// Runs a command line through /bin/sh; returns its exit status (or 128 + signal).
int Shell(const std::string& command, std::string* output = nullptr);

// The build's default data set.
std::filesystem::path DefaultDataDir();

}  // namespace test
