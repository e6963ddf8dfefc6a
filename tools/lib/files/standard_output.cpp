// Standard output written through stdio, its first failure kept for the end.
#include "lib/files/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {
namespace {

int firstError = 0;

void Keep(int errnoValue) {
  if (firstError == 0) firstError = errnoValue != 0 ? errnoValue : EIO;
}

}  // namespace

void WriteOut(std::string_view text) {
  if (text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Keep(errno);
}

bool FinishStandardOutput(std::string& error) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Keep(errno);
  errno = 0;
  // What only the close tells (a file system that writes late).
  if (std::fclose(stdout) != 0) Keep(errno);
  if (firstError == 0) return true;
  error = std::string("cannot write standard output: ") + std::strerror(firstError);
  return false;
}

}  // namespace tool
