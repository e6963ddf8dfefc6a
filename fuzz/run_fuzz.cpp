// Fuzz target: the whole program on the virtual clock, its four data files cut from the input.
//
// Input layout:
//   bytes 0-1  what stands under each name, three bits a file (little-endian, data.000 lowest):
//              0 a regular file, 1 missing, 2 read-only, 3 a directory, 4 a FIFO, 5 a link to
//              itself, 6 a dangling link, 7 a socket
//   byte 2     0: no break key; n: the break key goes down at the (4n)th Delay
//   bytes 3-8  the sizes of data.000, data.001 and data.002, 16 bits each, little-endian
//   the rest   the files' bytes in order, each cut to what is left; data.003 takes the rest
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "intro/acts.h"
#include "platform/harness.h"
#include "platform/host.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace {

constexpr const char* kNames[4] = {"data.000", "data.001", "data.002", "data.003"};
constexpr fuzz::FileKind kKinds[8] = {
    fuzz::FileKind::kRegular, fuzz::FileKind::kMissing,     fuzz::FileKind::kReadOnly, fuzz::FileKind::kDirectory,
    fuzz::FileKind::kFifo,    fuzz::FileKind::kSymlinkLoop, fuzz::FileKind::kDangling, fuzz::FileKind::kSocket,
};

// The runtime error a name meets when the picture act opens it, 0 for none. Everything but an
// ordinary file is refused as access denied, so that no name can make the run wait on it.
int ErrorFor(fuzz::FileKind kind) {
  switch (kind) {
    case fuzz::FileKind::kRegular:
      return 0;
    case fuzz::FileKind::kMissing:
    case fuzz::FileKind::kDangling:
      return 2;
    case fuzz::FileKind::kSymlinkLoop:
      return 3;
    case fuzz::FileKind::kReadOnly:
    case fuzz::FileKind::kDirectory:
    case fuzz::FileKind::kFifo:
    case fuzz::FileKind::kSocket:
      return 5;
  }
  return 0;
}

// The timeline's waits in milliseconds, outside the two fades of picture 1, each of which takes
// one 30-ms cycle per level of the palette's largest byte. Up to the load of each file: none for
// the palette and picture 1; for picture 2 the 4-s hold; for picture 3 the hold, the ramps of
// colours 1 to 15, the second hold and the background's ramp. For the whole run, everything.
constexpr int64_t kWaitsBefore[4] = {0, 0, 4'000, 4'000 + 7'200 + 4'000 + 820};
constexpr int64_t kWholeRunWaits = 101'437 - 60 * 63;

// Counts the waits, presses the break key where asked and notes any console output.
class Watch final : public platform::Sink {
 public:
  explicit Watch(int breakAt) : breakAt_(breakAt) {}
  void DelayCalled(uint16_t ms) override {
    waitedMs += ms;
    if (++delays == breakAt_) {
      platform::PressBreak();
      pressed = true;
    }
  }
  void ConsoleWrite(std::string_view, uint8_t) override { consoleWrites = true; }

  int64_t waitedMs = 0;
  int delays = 0;
  bool pressed = false;
  bool consoleWrites = false;

 private:
  const int breakAt_;
};

// "Runtime error NNN at XXXX:XXXX." CR LF, with NNN the exit code.
bool IsRuntimeErrorLine(const std::string& text, int code) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", code);
  const std::size_t n = std::strlen(prefix);
  if (text.size() != n + 12 || text.compare(0, n, prefix) != 0) return false;
  for (std::size_t i = n; i < n + 9; ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == n + 4 ? c != ':' : !hex) return false;
  }
  return text.compare(n + 9, 3, ".\r\n") == 0;
}

std::string RowText(int row, int length) {
  std::string text;
  for (int c = 0; c < length; ++c) text += static_cast<char>(vga::TextCells()[row * vga::kTextColumns + c].ch);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 9;
  if (size < kHeader) return 0;
  const unsigned kindBits = data[0] | (data[1] << 8);
  const int breakAt = data[2] * 4;
  std::size_t lengths[4];
  std::size_t offset = kHeader;
  for (int i = 0; i < 4; ++i) {
    const std::size_t left = size - offset;
    lengths[i] = i < 3 ? std::min<std::size_t>(data[3 + 2 * i] | (data[4 + 2 * i] << 8), left) : left;
    offset += lengths[i];
  }

  fuzz::DataFolder& folder = fuzz::DataFolder::Get();
  folder.Clear();
  fuzz::FileKind kinds[4];
  offset = kHeader;
  for (int i = 0; i < 4; ++i) {
    kinds[i] = kKinds[(kindBits >> (3 * i)) & 7];
    folder.Put(kNames[i], kinds[i], data + offset, lengths[i]);
    offset += lengths[i];
  }

  // What the run must come to, worked out from the files alone. The palette's largest byte
  // sets the length of both fades; a palette file shorter than 768 bytes fails its read.
  int level = 1;
  if (kinds[0] == fuzz::FileKind::kRegular && lengths[0] >= 768) {
    level = std::max<int>(1, *std::max_element(data + kHeader, data + kHeader + 768));
  }
  int expectedCode = 0;
  int failingFile = -1;
  for (int i = 0; i < 4 && failingFile < 0; ++i) {
    int error = ErrorFor(kinds[i]);
    if (i == 0 && error == 0 && lengths[0] < 768) error = 100;
    if (error != 0) {
      expectedCode = error;
      failingFile = i;
    }
  }
  const int64_t fades = failingFile == 0 ? 0 : 60 * level;
  const int64_t expectedWaits =
      failingFile < 0 ? kWholeRunWaits + fades : kWaitsBefore[failingFile] + (failingFile >= 2 ? fades : 0);

  fuzz::FileState before[4];
  for (int i = 0; i < 4; ++i) before[i] = fuzz::Snapshot(folder.fd(), kNames[i]);
  const std::vector<std::string> listing = fuzz::ListFolder(folder.fd());
  const int descriptors = fuzz::OpenDescriptorCount();

  Watch watch(breakAt);
  platform::Harness run;
  run.ReadDataFrom(folder.fd()).Watch(watch);
  const int code = run.Play(&IntroMain);
  const std::string& output = run.output();

  if (failingFile < 0 && watch.pressed) expectedCode = 255;
  if (code != expectedCode) {
    fuzz::Fail("exit code " + std::to_string(code) + ", the files call for " + std::to_string(expectedCode));
  }
  if (watch.waitedMs != expectedWaits) {
    fuzz::Fail("the run waited " + std::to_string(watch.waitedMs) + " ms, the files call for " +
               std::to_string(expectedWaits));
  }
  if (run.Now() != watch.waitedMs * platform::kTicksPerMs) fuzz::Fail("the clock moved outside Delay");
  if (failingFile >= 0) {
    if (!IsRuntimeErrorLine(output, code)) fuzz::Fail("standard output is not one runtime error line: " + output);
    if (vga::Mode() != vga::kModeGraphics) fuzz::Fail("a runtime error left the graphics mode");
    if (watch.consoleWrites) fuzz::Fail("a runtime error run wrote the closing message");
  } else {
    if (!output.empty()) fuzz::Fail("a run without error wrote to standard output: " + output);
    if (vga::Mode() != vga::kModeText) fuzz::Fail("the run did not end in text mode");
    if (code == 0) {
      if (vga::CursorRow() != 12 || vga::CursorCol() != 0) fuzz::Fail("the closing message ended off row 12");
      if (RowText(3, 9) != "El\x84m\x84 On ") fuzz::Fail("row 3 is not the closing message: " + RowText(3, 9));
    } else if (vga::CursorRow() != 2 || RowText(1, 2) != "^C") {
      fuzz::Fail("the break did not end the run at \"^C\" on row 1");
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (!(fuzz::Snapshot(folder.fd(), kNames[i]) == before[i])) fuzz::Fail(std::string(kNames[i]) + " changed");
  }
  if (fuzz::ListFolder(folder.fd()) != listing) fuzz::Fail("the run added or removed a file in the data folder");
  if (fuzz::OpenDescriptorCount() != descriptors) {
    fuzz::Fail("the run ended with " + std::to_string(fuzz::OpenDescriptorCount() - descriptors) +
               " more descriptors open");
  }
  return 0;
}
