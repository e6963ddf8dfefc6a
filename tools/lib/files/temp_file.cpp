// Hidden folders beside an output, made the way mkdtemp makes them and held by a lock while their maker lives.
#include "lib/files/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace tool {
namespace {

std::string FolderOf(const std::string& target) {
  const std::string parent = std::filesystem::path(target).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::string Prefix(const std::string& target, std::string_view tag) {
  // Appended rather than added up: g++ 12 takes "." + name for an overlapping copy.
  std::string prefix = ".";
  prefix += std::filesystem::path(target).filename().string();
  prefix += '.';
  prefix += tag;
  prefix += '.';
  return prefix;
}

bool AllDigits(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The six letters and digits that mkdtemp puts in place of XXXXXX.
bool TemporarySuffix(std::string_view rest) {
  if (rest.size() != 6) return false;
  for (char c : rest) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Removes the numbered pieces in the locked folder fd, then the folder name in parent, if
// there is nothing else in it.
void RemoveLocked(int parent, const std::string& name, int fd) {
  const int listing = dup(fd);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    return;
  }
  std::vector<std::string> pieces;
  bool others = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view n = entry->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    if (AllDigits(n) && fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      pieces.emplace_back(n);
    } else {
      others = true;
    }
  }
  closedir(dir);
  // Something else in it: not a folder of ours, or not only.
  if (others) return;
  for (const std::string& piece : pieces) unlinkat(fd, piece.c_str(), 0);
  unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

OwnedFolder::~OwnedFolder() { Release(); }

void OwnedFolder::Release() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

bool OwnedFolder::Create(const std::string& target, std::string_view tag, int& why) {
  Release();
  const std::string pattern = (std::filesystem::path(FolderOf(target)) / (Prefix(target, tag) + "XXXXXX")).string();
  // A capture that cleans up at the same moment may take a folder just made for its own
  // before it is locked: then it is gone, or about to be, and another is made.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string path = pattern;
    if (!mkdtemp(path.data())) {
      why = errno;
      return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      why = errno;
      // Gone already, taken by a capture that cleans up; else (no descriptor left) it goes.
      if (why == ENOENT) continue;
      rmdir(path.c_str());
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        close(fd);
        continue;
      }
      // No locks here (some network file systems): the folder is made, but never taken for
      // an abandoned one either.
    }
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      close(fd);
      continue;
    }
    path_ = path;
    lock_ = fd;
    return true;
  }
  why = EEXIST;
  return false;
}

void RemoveAbandonedFolders(const std::string& target, std::string_view tag) {
  const std::string prefix = Prefix(target, tag);
  const int parent = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  const int listing = dup(parent);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    close(parent);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        TemporarySuffix(name.substr(prefix.size())))
      candidates.emplace_back(name);
  }
  closedir(dir);
  for (const std::string& name : candidates) {
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Whoever owns it holds the lock: a folder that can be locked has no live maker.
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      RemoveLocked(parent, name, fd);
    }
    close(fd);
  }
  close(parent);
}

}  // namespace tool
