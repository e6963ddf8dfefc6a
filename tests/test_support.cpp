// Helpers the tests share.
#include "test_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace test {

ScratchDir::ScratchDir() {
  // mkdtemp writes the unique suffix over the six X's in place, so it needs a writable buffer, and
  // the name is taken from pattern only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "intro-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ScratchDir::~ScratchDir() {
  close(fd_);
  // Deleting the contents needs owner permissions on the directory, which a test may have taken
  // away. The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

Runtime::Runtime(int dataDir) {
  harness_.ReadDataFrom(dataDir).Watch(*this);
  harness_.Bind();
}

Runtime::~Runtime() = default;

int Runtime::Call(const std::function<void()>& body) { return harness_.Call(body); }

void Runtime::DelayCalled(uint16_t ms) {
  delayedMs += ms;
  delays.push_back(ms);
}

// Appends to output without clearing it. With a null output the pipe is still drained, so the
// command cannot stall on a full one. Returns -1 if popen fails or the status is neither an exit
// nor a signal.
int Shell(const std::string& command, std::string* output) {
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (output) output->append(buffer, n);
  }
  const int status = pclose(pipe);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::filesystem::path DefaultDataDir() { return INTRO_DATA_DIR; }

}  // namespace test
