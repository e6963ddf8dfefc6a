// Runtime services and the binding of a run to its host: Delay and pacing, Random, data files, console, exit.
#include "platform/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/crc32.h"
#include "platform/host.h"
#include "platform/vga.h"

namespace platform {
namespace {

const RunConfig* current = nullptr;
std::atomic<bool> breakPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the break flag is set from a signal handler");

uint32_t seed = 0;
uint8_t ioResult = 0;
uint8_t textAttr = 0x07;

// The descriptors of the data files the run has open. A runtime error ends the run with its
// file still open, as on the original system, where the exit closed every handle; a run here
// ends inside the host process, so the runtime closes what is left when the run is over.
std::vector<int> openFiles;

void CloseLeftFiles() {
  for (int fd : openFiles) close(fd);
  openFiles.clear();
}

template <typename F>
void ForEachSink(F&& f) {
  if (!current) return;
  for (Sink* sink : current->sinks) f(*sink);
}

void WriteStdout(std::string_view text) {
  if (current && current->writeStdout) {
    current->writeStdout(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  ForEachSink([&](Sink& s) { s.StandardOutput(text); });
}

void AdvanceTimeline(Ticks dt) {
  if (!current || !current->clock || dt <= 0) return;
  const Ticks from = current->clock->Now();
  ForEachSink([&](Sink& s) { s.TimePassing(from, from + dt); });
  current->clock->Advance(dt);
}

void ForwardModeSet(uint8_t mode) {
  ForEachSink([&](Sink& s) { s.ModeSet(mode); });
}

int DataDir() { return current ? current->dataDir : kCurrentDirectory; }

// Data files are ordinary files. Anything else (a directory, a FIFO, a device) is refused
// the way the system refuses a directory, so no file name can make the run block.
bool IsRefused(int fd, bool needWrite) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return true;
  if (!S_ISREG(st.st_mode)) return true;
  // The block-file open asks for write access. Root passes the kernel's check anyway, so a
  // file without any write permission bit counts as read-only here, as it does for a user.
  return needWrite && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void Open(FileHandle& file, const char* name, bool forWriting) {
  if (ioResult != 0) return;
  file.bufferLength = 0;
  file.bufferPos = 0;
  file.atEnd = false;
  const int flags = (forWriting ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  const int fd = openat(DataDir(), name, flags);
  if (fd < 0) {
    ioResult = ErrorNumberFor(errno);
    // Some names that are not regular files fail the open itself, with an error of the device
    // kind: a socket, a device without a driver. They are refused like every other such name.
    struct stat st {};
    if (ioResult >= 150 && fstatat(DataDir(), name, &st, 0) == 0 && !S_ISREG(st.st_mode)) ioResult = 5;
    file.fd = -1;
    return;
  }
  if (IsRefused(fd, forWriting)) {
    close(fd);
    ioResult = 5;
    file.fd = -1;
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd = fd;
  openFiles.push_back(fd);
}

// Reads up to count bytes, retrying short reads; returns the bytes read or -1 with errno set.
long ReadFully(int fd, uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

}  // namespace

// Linux errors as the system's error numbers (a name that is not a regular file is 5 whatever
// its open says; see Open):
//   ENOENT                                   2  file not found
//   ENOTDIR, ENAMETOOLONG, ELOOP             3  path not found
//   EMFILE, ENFILE                           4  too many open files
//   EACCES, EPERM, EROFS, EISDIR, ETXTBSY    5  access denied
//   ENXIO, ENODEV, ENOMEDIUM                 152  device error 2, drive not ready
//   EIO                                      154  device error 4, data error
//   anything else                            162  device error 12, general failure
// A short ReadBlock is 100 (disk read error) and is raised by ReadBlock itself.
uint8_t ErrorNumberFor(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return 150 + 2;
    case EIO:
      return 150 + 4;
    default:
      return 150 + 12;
  }
}

bool BreakPending() { return breakPending.load(std::memory_order_relaxed); }
void PressBreak() { breakPending.store(true, std::memory_order_relaxed); }
uint32_t RandomSeed() { return seed; }

void ResetRuntime() {
  // All global storage zero, the console in light grey on the background.
  vga::ResetDevice();
  seed = 0;
  ioResult = 0;
  textAttr = 0x07;
  CloseLeftFiles();
  breakPending.store(false);
}

void BindRun(const RunConfig* config) {
  current = config;
  // The device reports its mode sets to whoever binds it; here, the sinks of the run.
  vga::SetModeSetObserver(config ? &ForwardModeSet : nullptr);
}

int RunProgram(const std::function<void()>& entry, const RunConfig& config) {
  ResetRuntime();
  BindRun(&config);
  // Halt unwinds to here, so a run can end from any depth while its host carries on.
  int code = 0;
  try {
    entry();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  CloseLeftFiles();
  BindRun(nullptr);
  return code;
}

}  // namespace platform

using platform::ioResult;

void Delay(uint16_t ms) {
  platform::ForEachSink([&](platform::Sink& s) { s.DelayCalled(ms); });
  platform::AdvanceTimeline(static_cast<platform::Ticks>(ms) * platform::kTicksPerMs);
}

void PaceDisplayFrame() {
  if (platform::current && platform::current->paceMelt) platform::AdvanceTimeline(platform::kTicksPerVgaFrame);
}

uint16_t Random(uint16_t n) {
  platform::seed = platform::seed * 134775813u + 1u;
  return static_cast<uint16_t>((static_cast<uint64_t>(platform::seed) * n) >> 32);
}

uint8_t UpCase(uint8_t ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<uint8_t>(ch - 'a' + 'A') : ch; }

void OpenBlockFile(FileHandle& file, const char* name) { platform::Open(file, name, true); }

void OpenByteStream(FileHandle& file, const char* name) { platform::Open(file, name, false); }

int32_t BlockFileSize(FileHandle& file) {
  if (ioResult != 0) return 0;
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    ioResult = platform::ErrorNumberFor(errno);
    return 0;
  }
  // The size is a signed 32-bit count, as the system keeps it.
  return static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
}

void ReadBlock(FileHandle& file, void* buffer, uint16_t count) {
  if (ioResult != 0) return;
  const long n = platform::ReadFully(file.fd, static_cast<uint8_t*>(buffer), count);
  if (n < 0) {
    ioResult = platform::ErrorNumberFor(errno);
  } else if (n < count) {
    ioResult = 100;
  }
}

uint8_t ReadStreamByte(FileHandle& file) {
  if (ioResult != 0) return 0x1A;
  if (file.bufferPos == file.bufferLength) {
    // The end, once met, is not asked for again: a file cut short while it is read would
    // otherwise cost one system call for every byte the loader still counts.
    if (file.atEnd) return 0x1A;
    const long n = platform::ReadFully(file.fd, file.buffer, sizeof file.buffer);
    if (n < 0) {
      ioResult = platform::ErrorNumberFor(errno);
      return 0x1A;
    }
    file.bufferLength = static_cast<int>(n);
    file.bufferPos = 0;
    if (n == 0) {
      file.atEnd = true;
      return 0x1A;  // end of file: the text end-of-file mark, and no error
    }
  }
  return file.buffer[file.bufferPos++];
}

void CloseFile(FileHandle& file) {
  if (ioResult != 0 || file.fd < 0) return;
  std::erase(platform::openFiles, file.fd);
  if (close(file.fd) != 0 && errno != EINTR) ioResult = platform::ErrorNumberFor(errno);
  file.fd = -1;
}

void IoCheck(CodeSite site) {
  if (ioResult == 0) return;
  const uint8_t code = ioResult;
  ioResult = 0;
  RunError(code, site);
}

void RunError(uint8_t code, CodeSite site) {
  // The location is a made-up segment:offset that stays the same from build to build:
  // the segment from the source file's name, the offset its line.
  const char* file = site.file;
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  const uint32_t nameCrc = platform::Crc32(file, std::strlen(file));
  char message[64];
  std::snprintf(message, sizeof message, "Runtime error %03u at %04X:%04X.\r\n", code,
                static_cast<unsigned>((nameCrc >> 16) & 0xFFFF), static_cast<unsigned>(site.line & 0xFFFF));
  platform::WriteStdout(message);
  Halt(code);
}

void TextColor(uint8_t c) {
  platform::textAttr = static_cast<uint8_t>((platform::textAttr & 0x70) | (c & 0x0F) | (c > 15 ? 0x80 : 0));
}

namespace {
void ConsoleLine(std::string_view text) {
  for (char ch : text) vga::TextPut(static_cast<uint8_t>(ch), platform::textAttr);
  if (!text.empty()) platform::ForEachSink([&](platform::Sink& s) { s.ConsoleWrite(text, platform::textAttr); });
  vga::TextNewLine();
  platform::ForEachSink([](platform::Sink& s) { s.ConsoleNewLine(); });
}
}  // namespace

void WriteLine(std::string_view text) {
  ConsoleLine(text);
  // A break pressed at any time so far is noticed by the console now, and only now.
  if (platform::BreakPending()) {
    ConsoleLine("^C");
    Halt(255);
  }
}

void Halt(int code) { throw platform::ProgramExit{code}; }

void ActStarted(std::string_view name) {
  platform::ForEachSink([&](platform::Sink& s) { s.ActStarted(name); });
}
