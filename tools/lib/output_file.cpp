// Outputs made beside their targets and renamed into place, or written in place when they are not regular files.
#include "lib/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/text_format.h"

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

// Created as mkstemp does, with the signals that would end the tool held off until the guard
// holds the name, so that no signal leaves it behind.
int CreateHidden(const std::string& path, std::string& hidden, std::unique_ptr<RemoveOnInterrupt>& guard) {
  const std::filesystem::path target(path);
  const std::string name = target.filename().string();
  hidden = (std::filesystem::path(Folder(path)) / ("." + name + ".XXXXXX")).string();
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &before);
  const int fd = mkostemp(hidden.data(), O_CLOEXEC);
  const int why = errno;
  if (fd >= 0) guard = std::make_unique<RemoveOnInterrupt>(hidden);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = why;
  if (fd < 0) hidden.clear();
  return fd;
}

}  // namespace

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
  for (int links = 0;; ++links) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = CannotWrite(target, errno);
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

std::string OutputFile::folder() const { return hidden_.empty() ? std::string() : Folder(hidden_); }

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
      fd_ = CreateHidden(where_.path, hidden_, guard_);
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
  if (rename(hidden_.c_str(), where_.path.c_str()) != 0) {
    error = Problem(errno);
    Abandon();
    return false;
  }
  hidden_.clear();
  guard_.reset();
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!hidden_.empty()) unlink(hidden_.c_str());
  hidden_.clear();
  guard_.reset();
}

bool WriteOutputFile(const std::string& target, std::span<const uint8_t> bytes, std::string& error) {
  OutputFile out;
  return out.Open(target, error) && out.Write(bytes, error) && out.Commit(error);
}

}  // namespace tool
