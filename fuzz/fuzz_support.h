// What the fuzz targets share: a data folder on tmpfs, file snapshots, descriptor counts, failure.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The ways a data file can stand in the folder. A run opens its files by name, so what sits
// under that name decides which runtime error it meets.
enum class FileKind : uint8_t {
  kRegular,      // an ordinary file, readable and writable
  kMissing,      // no entry at all
  kReadOnly,     // an ordinary file without write permission
  kDirectory,    // a directory of that name
  kFifo,         // a named pipe: must be refused, never waited on
  kSymlinkLoop,  // a symbolic link to itself
  kDangling,     // a symbolic link to a name that does not exist
  kSocket,       // a Unix socket: its open fails of itself, and must be refused all the same
};

// A fresh directory, on tmpfs where the machine has one, removed at process exit. One per
// process; each input clears it and lays out its own files.
class DataFolder {
 public:
  static DataFolder& Get();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Removes every entry the last input left.
  void Clear();
  // Puts name into the folder as kind; bytes are the content of regular and read-only files.
  void Put(const std::string& name, FileKind kind, const uint8_t* bytes, std::size_t size);

 private:
  DataFolder();
  std::string path_;
  int fd_ = -1;
};

// What can be seen of one name in the folder without opening it for writing: its type,
// permissions, size, modification time and, for files, its bytes.
struct FileState {
  bool exists = false;
  mode_t mode = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  std::vector<uint8_t> content;
  bool operator==(const FileState&) const = default;
};
FileState Snapshot(int dirFd, const std::string& name);

// The names in the folder, sorted.
std::vector<std::string> ListFolder(int dirFd);

// Open descriptors of this process.
int OpenDescriptorCount();

// The lowest descriptor number that is free: a descriptor left open by the code under test
// takes it (open gives the lowest), so a change shows a leak. Cheaper than counting them all.
int LowestFreeDescriptor();

// Reports a broken invariant on standard error and aborts, which the fuzzer takes for a crash.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzz
