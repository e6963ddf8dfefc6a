// An output of the tools: made beside its target and renamed into place, or written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "lib/files/interrupt.h"

namespace tool {

// Where an output named target goes, after its symbolic links.
struct OutputTarget {
  enum class Kind {
    kReplace,     // a regular file or a new name: made beside it, then renamed onto path
    kInPlace,     // a device or a FIFO: path opened and written as it is
    kDescriptor,  // one of this process's own descriptors ("-", /dev/stdout, /dev/fd/N)
  };
  Kind kind = Kind::kReplace;
  std::string path;  // kReplace, kInPlace: the name the symbolic links lead to
  int descriptor = -1;
  bool exists = false;  // kReplace: a file is there now
  unsigned mode = 0;    // kReplace over a file: its permission bits, which the output keeps
  unsigned uid = 0;
  unsigned gid = 0;
};

// How target would be written, or false and error when it cannot be: a directory, a socket, a
// file the user may not write, a link that goes in a circle. "-" is standard output. Nothing is
// changed.
bool ResolveOutput(const std::string& target, OutputTarget& resolved, std::string& error);

// What a binary output to target (a name, or "-") says when it is a terminal, before what to do.
std::string BinaryToTerminal(const std::string& target);

// One output file. A regular target (or a new name) is written to a file beside it, with the
// target's permissions, and takes its name only by Commit: a file with no name (O_TMPFILE),
// so that even a process killed outright leaves nothing, or where the file system has none, a
// hidden file, which an interrupt removes and only SIGKILL leaves. Anything else that can be
// written is written in place. Nothing that the tool did not make is ever removed, and a
// regular target is replaced by the rename or not at all (so a file with other hard links is
// replaced under this name only). Messages name the target as given.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens target for writing; false and error (the target untouched) when it cannot be, or
  // when it is a terminal (every output is binary).
  bool Open(const std::string& target, std::string& error);
  // Open for writing until Close.
  int fd() const { return fd_; }
  // Where another library (ffmpeg's) may open a regular target by name: the unnamed file's
  // name in /proc, or the hidden file; empty for a target written in place, which it must write
  // through fd().
  const std::string& hiddenPath() const { return hidden_; }
  const std::string& target() const { return target_; }
  // The folder the hidden file is in, where a scratch file of the same size fits too; empty for
  // a target written in place.
  std::string folder() const;

  bool Write(std::span<const uint8_t> bytes, std::string& error);
  // Closes the file, with what a full disk reports last; the output is complete, but a hidden
  // file has not taken its name yet. False, and the hidden file removed, on failure.
  bool Close(std::string& error);
  // Closes if open, then gives the hidden file the target's name.
  bool Commit(std::string& error);
  // Removes the hidden file; a target written in place keeps what it was given.
  void Abandon();

 private:
  std::string Problem(int errnoValue) const;
  // Commit of an unnamed file: linked under the target's name if that is new, else under a
  // hidden name that the rename then takes.
  bool LinkUnnamed(std::string& error);
  // Lets go of the file once it has its name or is gone.
  void Finished();

  std::string target_;
  OutputTarget where_;
  std::string hidden_;
  int fd_ = -1;
  bool unnamed_ = false;  // hidden_ is the name in /proc of a file that has no other
  int linkFd_ = -1;       // an unnamed file after Close, held open until it is linked
  std::unique_ptr<RemoveOnInterrupt> guard_;
};

// bytes written to target as an OutputFile, opened, written and committed in one go.
bool WriteOutputFile(const std::string& target, std::span<const uint8_t> bytes, std::string& error);

}  // namespace tool
