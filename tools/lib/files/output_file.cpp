// Outputs made beside their targets and renamed into place, or written in place when they are not regular files.
#include "lib/files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "lib/text_format.h"
#include "platform/clock.h"

namespace tool {
namespace {

std::string CannotWrite(const std::string& target, int errnoValue) {
  return "cannot write " + (target == "-" ? std::string("standard output") : Quoted(target)) + ": " +
         std::strerror(errnoValue);
}

// "/proc/123/fd", "/proc/123/task/456/fd": the pid, or -1 for any other folder.
pid_t DescriptorFolderOf(const std::string& folder) {
  char* resolved = realpath(folder.c_str(), nullptr);
  if (!resolved) return -1;
  const std::string path = resolved;
  std::free(resolved);
  const auto digits = [&](std::size_t& at) {
    const std::size_t from = at;
    while (at < path.size() && path[at] >= '0' && path[at] <= '9') ++at;
    return at > from;
  };
  std::size_t at = 6;
  if (path.compare(0, at, "/proc/") != 0 || !digits(at)) return -1;
  const pid_t pid = static_cast<pid_t>(std::atoi(path.c_str() + 6));
  if (path.compare(at, 6, "/task/") == 0) {
    at += 6;
    if (!digits(at)) return -1;
  }
  return path.compare(at, std::string::npos, "/fd") == 0 ? pid : -1;
}

std::string Folder(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::string HiddenPattern(const std::string& path) {
  // Appended rather than added up: g++ 12 takes "." + name for an overlapping copy.
  std::string name = ".";
  name += std::filesystem::path(path).filename().string();
  name += ".XXXXXX";
  return (std::filesystem::path(Folder(path)) / name).string();
}

// The XXXXXX that ends name, as mkstemp would choose them.
void RandomSuffix(std::string& name) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto now = static_cast<uint64_t>(platform::RealClock::MonotonicNs()) ^ static_cast<uint64_t>(getpid());
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(now >> (8 * i));
  }
  for (std::size_t i = 0; i < sizeof bytes; ++i) name[name.size() - sizeof bytes + i] = kLetters[bytes[i] % 62];
}

// The signals that would end the tool, held off while a name comes and goes with its guard.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() {
    const int why = errno;
    sigprocmask(SIG_SETMASK, &before_, nullptr);
    errno = why;
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Created as mkstemp does, with the signals that would end the tool held off until the guard
// holds the name, so that no signal leaves it behind.
int CreateHidden(const std::string& path, std::string& hidden, std::unique_ptr<RemoveOnInterrupt>& guard) {
  hidden = HiddenPattern(path);
  const EndingSignalsHeld held;
  const int fd = mkostemp(hidden.data(), O_CLOEXEC);
  if (fd >= 0) guard = std::make_unique<RemoveOnInterrupt>(hidden);
  if (fd < 0) hidden.clear();
  return fd;
}

// A file with no name in path's folder, which only a link gives one: whatever ends the tool,
// even SIGKILL, leaves nothing of it. Its name in /proc in procPath, by which another library
// may open it again and by which it is linked. -1 where the folder's file system or the system
// has no such files (or no /proc), or INTRO_TOOL_NAMED_TEMP asks for the named ones (tests).
int CreateUnnamed(const std::string& path, std::string& procPath) {
  if (const char* named = std::getenv("INTRO_TOOL_NAMED_TEMP"); named && *named) return -1;
  const int fd = open(Folder(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  procPath = "/proc/self/fd/" + std::to_string(fd);
  struct stat mine {};
  struct stat seen {};
  if (fstat(fd, &mine) != 0 || stat(procPath.c_str(), &seen) != 0 || mine.st_dev != seen.st_dev ||
      mine.st_ino != seen.st_ino) {
    close(fd);
    procPath.clear();
    return -1;
  }
  return fd;
}

}  // namespace

std::string BinaryToTerminal(const std::string& target) {
  return "cannot write " + (target == "-" ? std::string("standard output") : Quoted(target)) +
         ": it is a terminal, and this is binary";
}

bool ResolveOutput(const std::string& target, OutputTarget& resolved, std::string& error) {
  resolved = OutputTarget{};
  if (target == "-") {
    resolved.kind = OutputTarget::Kind::kDescriptor;
    resolved.descriptor = STDOUT_FILENO;
    return true;
  }
  if (target.empty()) {
    error = "an empty name cannot be written";
    return false;
  }
  std::string path = target;
  std::string linkText;  // what the last link followed says
  for (int links = 0;; ++links) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = CannotWrite(target, errno);
        return false;
      }
      // A link to nothing is not written through, as cp will not: whoever may put a link
      // there would choose where a new file of the user's lands.
      if (links > 0) {
        error = "cannot write " + Quoted(target) + ": it is a symbolic link to " + Quoted(linkText) +
                ", which does not exist";
        return false;
      }
      // A new file; whether its folder takes it shows when the hidden file is made there.
      resolved.path = path;
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      if (links == 40) {
        error = CannotWrite(target, ELOOP);
        return false;
      }
      // /dev/stdout, /dev/fd/N and /proc/self/fd/N are links in a folder of descriptors.
      const pid_t owner = DescriptorFolderOf(Folder(path));
      if (owner == getpid()) {
        resolved.kind = OutputTarget::Kind::kDescriptor;
        resolved.descriptor = std::atoi(std::filesystem::path(path).filename().c_str());
        return true;
      }
      if (owner > 0) {
        resolved.kind = OutputTarget::Kind::kInPlace;
        resolved.path = path;
        return true;
      }
      char link[PATH_MAX];
      const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
      if (n < 0) {
        error = CannotWrite(target, errno);
        return false;
      }
      link[n] = '\0';
      linkText = link;
      path = link[0] == '/' ? std::string(link) : (std::filesystem::path(Folder(path)) / link).string();
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      error = "cannot write " + Quoted(target) + ": it is a directory";
      return false;
    }
    if (S_ISSOCK(st.st_mode)) {
      error = "cannot write " + Quoted(target) + ": it is a socket";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      resolved.kind = OutputTarget::Kind::kInPlace;
      resolved.path = path;
      return true;
    }
    // A file the user may not write stays as it is, though the folder would take a new one.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      error = CannotWrite(target, errno);
      return false;
    }
    resolved.path = path;
    resolved.exists = true;
    resolved.mode = st.st_mode & 07777;
    resolved.uid = st.st_uid;
    resolved.gid = st.st_gid;
    return true;
  }
}

OutputFile::~OutputFile() { Abandon(); }

std::string OutputFile::Problem(int errnoValue) const { return CannotWrite(target_, errnoValue); }

std::string OutputFile::folder() const { return hidden_.empty() ? std::string() : Folder(where_.path); }

bool OutputFile::Open(const std::string& target, std::string& error) {
  Abandon();
  target_ = target;
  if (!ResolveOutput(target, where_, error)) return false;
  switch (where_.kind) {
    case OutputTarget::Kind::kDescriptor:
      fd_ = fcntl(where_.descriptor, F_DUPFD_CLOEXEC, 3);
      break;
    case OutputTarget::Kind::kInPlace:
      // A FIFO waits here for its reader, as it would for any program writing to it.
      fd_ = open(where_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      break;
    case OutputTarget::Kind::kReplace:
      fd_ = CreateUnnamed(where_.path, hidden_);
      unnamed_ = fd_ >= 0;
      if (!unnamed_) fd_ = CreateHidden(where_.path, hidden_, guard_);
      if (fd_ >= 0) {
        // The output keeps what the file it replaces had; a new one gets what any new file would.
        if (where_.exists) {
          [[maybe_unused]] const int owned = fchown(fd_, where_.uid, where_.gid);
          fchmod(fd_, where_.mode);
        } else {
          const mode_t mask = umask(0);
          umask(mask);
          fchmod(fd_, 0666 & ~mask);
        }
      }
      break;
  }
  if (fd_ < 0) {
    error = Problem(errno);
    return false;
  }
  // Every output is binary, which a terminal would take for text and controls.
  if (where_.kind != OutputTarget::Kind::kReplace && isatty(fd_)) {
    error = BinaryToTerminal(target_) + (target_ == "-" ? ": redirect it to a file, or name one" : "");
    Abandon();
    return false;
  }
  return true;
}

bool OutputFile::Write(std::span<const uint8_t> bytes, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write to a FIFO that a signal cuts short returns what it wrote, not EINTR.
    if (Interrupted()) {
      error = "interrupted";
      Abandon();
      return false;
    }
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Problem(errno);
      Abandon();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::Close(std::string& error) {
  if (fd_ < 0) return true;
  if (unnamed_) {
    // Kept open: it is the file's only hold until the link names it. (No file system that has
    // unnamed files reports a write error only at close.)
    linkFd_ = fd_;
    fd_ = -1;
    return true;
  }
  const int result = close(fd_);
  const int why = errno;
  fd_ = -1;
  if (result != 0 && why != EINTR) {
    error = Problem(why);
    Abandon();
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (!Close(error)) return false;
  if (hidden_.empty()) return true;
  if (unnamed_) {
    if (!LinkUnnamed(error)) return false;
    // Linked under the target's own name.
    if (hidden_.empty()) return true;
  }
  if (rename(hidden_.c_str(), where_.path.c_str()) != 0) {
    error = Problem(errno);
    Abandon();
    return false;
  }
  hidden_.clear();
  guard_.reset();
  return true;
}

bool OutputFile::LinkUnnamed(std::string& error) {
  const std::string procPath = hidden_;
  // A new name takes the file straight away, and never a file that came there since.
  if (!where_.exists) {
    if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, where_.path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      Finished();
      return true;
    }
    // Something took the name meanwhile: it is replaced as it would have been had it been
    // there before, if it is a file that may be.
    const int why = errno;
    OutputTarget now;
    if (why != EEXIST || !ResolveOutput(target_, now, error) || now.kind != OutputTarget::Kind::kReplace ||
        now.path != where_.path) {
      if (error.empty()) error = Problem(why);
      Abandon();
      return false;
    }
  }
  // A file that is there is replaced by a rename, from a hidden name beside it that lives
  // only as long as that takes. A link never takes a name that is there.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string hidden = HiddenPattern(where_.path);
    RandomSuffix(hidden);
    const EndingSignalsHeld held;
    if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      guard_ = std::make_unique<RemoveOnInterrupt>(hidden);
      close(linkFd_);
      linkFd_ = -1;
      hidden_ = hidden;
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = Problem(errno);
  Abandon();
  return false;
}

void OutputFile::Finished() {
  if (linkFd_ >= 0) close(linkFd_);
  linkFd_ = -1;
  hidden_.clear();
  unnamed_ = false;
  guard_.reset();
}

void OutputFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!hidden_.empty() && !unnamed_) unlink(hidden_.c_str());
  Finished();
}

bool WriteOutputFile(const std::string& target, std::span<const uint8_t> bytes, std::string& error) {
  OutputFile out;
  return out.Open(target, error) && out.Write(bytes, error) && out.Commit(error);
}

}  // namespace tool
