// What the fuzz targets share: a data folder on tmpfs, file snapshots, descriptor counts, failure.
#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fuzz {
namespace {

// Memory-backed files keep a long fuzz run off the disk; a machine without /dev/shm falls
// back to the usual temporary directory.
std::string TemporaryBase() {
  // Making an entry in a directory needs both write and search permission.
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  std::error_code ec;
  const auto tmp = std::filesystem::temp_directory_path(ec);
  return ec ? "/tmp" : tmp.string();
}

std::string made;  // the folder to remove at exit

// An atexit handler takes no arguments, so the path reaches it through made, which stays empty
// until a folder exists.
void RemoveFolder() {
  if (made.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(made, ec);
}

// Pass the result of the system call just made: errno is read here to name the reason.
void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what + ": " + std::strerror(errno));
}

// Seconds are widened before the multiplication, so the product is 64-bit: 2 s and 5 ns give
// 2,000,000,005.
int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

// The first call makes the folder and opens its descriptor, which stays open; take descriptor
// baselines after it.
DataFolder& DataFolder::Get() {
  static DataFolder folder;
  return folder;
}

DataFolder::DataFolder() {
  std::string pattern = TemporaryBase() + "/intro-fuzz-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards.
  Check(mkdtemp(pattern.data()) != nullptr, "cannot make the data folder");
  path_ = pattern;
  made = path_;
  std::atexit(RemoveFolder);
  fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(fd_ >= 0, "cannot open the data folder");
}

// ListFolder returns all names before the first removal, so the directory does not change while it
// is being read.
void DataFolder::Clear() {
  for (const std::string& name : ListFolder(fd_)) {
    struct stat st {};
    // Links are not followed: a looping or dangling one would otherwise fail here and be skipped
    // instead of removed.
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // AT_REMOVEDIR takes only an empty directory, which is what Put makes.
    Check(unlinkat(fd_, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0, "cannot clear " + name);
  }
}

// Directories, pipes, links and sockets need a free name, or the call fails and Check aborts, so
// Clear comes first. Regular and read-only files replace an existing regular file's content.
void DataFolder::Put(const std::string& name, FileKind kind, const uint8_t* bytes, std::size_t size) {
  switch (kind) {
    case FileKind::kMissing:
      return;
    case FileKind::kDirectory:
      Check(mkdirat(fd_, name.c_str(), 0755) == 0, "cannot make directory " + name);
      return;
    case FileKind::kFifo:
      Check(mkfifoat(fd_, name.c_str(), 0644) == 0, "cannot make fifo " + name);
      return;
    case FileKind::kSymlinkLoop:
      // The target is the link's own name, resolved relative to the folder, so following it never
      // ends.
      Check(symlinkat(name.c_str(), fd_, name.c_str()) == 0, "cannot make link " + name);
      return;
    case FileKind::kDangling:
      Check(symlinkat((name + ".gone").c_str(), fd_, name.c_str()) == 0, "cannot make link " + name);
      return;
    case FileKind::kSocket: {
      // Bound and closed at once: the name stays, a socket that nobody listens on.
      const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      Check(socketFd >= 0, "cannot make socket " + name);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // bind takes no directory descriptor, so the address carries the whole path.
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", path_.c_str(), name.c_str());
      Check(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "cannot bind " + name);
      close(socketFd);
      return;
    }
    case FileKind::kRegular:
    case FileKind::kReadOnly:
      break;
  }
  const int fd = openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "cannot create " + name);
  std::size_t done = 0;
  // write may take fewer bytes than asked, so each round resumes at done; a size of 0 leaves an
  // empty file.
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    Check(n > 0, "cannot write " + name);
    done += static_cast<std::size_t>(n);
  }
  // Write permission goes only once the bytes are in; fchmod is not subject to the umask.
  if (kind == FileKind::kReadOnly) Check(fchmod(fd, 0444) == 0, "cannot make " + name + " read-only");
  close(fd);
}

// A name that cannot be examined gives the default state, with exists false. A link is described
// itself, not its target.
FileState Snapshot(int dirFd, const std::string& name) {
  FileState state;
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return state;
  state.exists = true;
  state.mode = st.st_mode;
  state.size = st.st_size;
  state.mtimeNs = Ns(st.st_mtim);
  state.ctimeNs = Ns(st.st_ctim);
  // Only regular files are opened; opening a pipe for reading would wait for a writer.
  if (!S_ISREG(st.st_mode)) return state;
  // Read through a read-only descriptor, even for a file without read permission: the
  // snapshot must not be what changes the file.
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return state;
  state.content.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < state.content.size()) {
    const ssize_t n = read(fd, state.content.data() + done, state.content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Cuts the buffer to the bytes really read, so an early end or error leaves no zero padding in
  // the comparison.
  state.content.resize(done);
  close(fd);
  return state;
}

std::vector<std::string> ListFolder(int dirFd) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so a duplicate is handed over and the caller's
  // stays open.
  const int fd = dup(dirFd);
  Check(fd >= 0, "cannot list the data folder");
  DIR* dir = fdopendir(fd);
  Check(dir != nullptr, "cannot list the data folder");
  // The duplicate shares its read position with dirFd, which an earlier listing left at the end;
  // without this the next one would come back empty.
  rewinddir(dir);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order, and callers compare listings.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives -1 when the listing cannot be opened. With descriptors 0 to 3 open, the listing adds a
// fifth entry and the result is 4.
int OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the listing's own descriptor
}

int LowestFreeDescriptor() {
  // Duplicates descriptor 0 to the lowest free number from 0 up: 5 when 0 to 4 are taken.
  // Descriptor 0 must be open, or the result is -1.
  const int fd = fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) close(fd);
  return fd;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  // abort runs no atexit handlers, so RemoveFolder is skipped and the data folder stays.
  std::abort();
}

}  // namespace fuzz
