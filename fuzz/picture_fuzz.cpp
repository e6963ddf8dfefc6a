// Fuzz target: LoadPicture on arbitrary file bytes, checked pixel for pixel against a plain decoder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gfx/picture.h"
#include "platform/harness.h"
#include "platform/host.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace {

constexpr const char* kName = "data.001";

// The file format read the slow, obvious way: one pixel at a time at a 16-bit position, a
// signed count of bytes still in the file that falls for every read, 1Ah for every read past
// the end, and the end-of-file test only between tokens.
void Decode(const uint8_t* bytes, std::size_t size, uint8_t* memory) {
  std::size_t next = 0;
  int64_t remaining = static_cast<int32_t>(static_cast<uint32_t>(size));
  auto read = [&]() -> uint8_t {
    --remaining;
    return next < size ? bytes[next++] : 0x1A;
  };
  uint16_t position = 0;
  do {
    const uint8_t b = read();
    if (b != 0xFE) {
      memory[position++] = b;
      continue;
    }
    uint32_t length = read();
    if (length == 0xFF) {
      uint8_t more = 0;
      do {
        more = read();
        length += more;
      } while (more == 0xFF);
    }
    const uint8_t colour = read();
    for (uint32_t i = 0; i < length % 65536; ++i) memory[position++] = colour;
  } while (remaining > 0);
}

// Display memory before the call: varied enough that a write where none belongs, or a byte
// left alone that should have been written, does not go unseen by chance. Made once.
const std::vector<uint8_t>& Background() {
  static const std::vector<uint8_t> background = [] {
    std::vector<uint8_t> bytes(kVideoMemorySize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 37 + 11) ^ (i >> 8));
    return bytes;
  }();
  return background;
}

// The loader draws and reads files; it has no business with the clock, the modes or the console.
class Watch final : public platform::Sink {
 public:
  void ModeSet(uint8_t) override { fuzz::Fail("LoadPicture set a video mode"); }
  void DelayCalled(uint16_t) override { fuzz::Fail("LoadPicture waited"); }
  void ConsoleWrite(std::string_view, uint8_t) override { fuzz::Fail("LoadPicture wrote to the console"); }
};

uint8_t expected[kVideoMemorySize];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::DataFolder& folder = fuzz::DataFolder::Get();
  folder.Clear();
  folder.Put(kName, fuzz::FileKind::kRegular, data, size);
  const fuzz::FileState before = fuzz::Snapshot(folder.fd(), kName);
  const int lowest = fuzz::LowestFreeDescriptor();

  Watch watch;
  platform::Harness run;
  run.ReadDataFrom(folder.fd()).Watch(watch);
  run.Bind();

  std::memcpy(VideoMemory, Background().data(), kVideoMemorySize);
  std::memcpy(expected, Background().data(), kVideoMemorySize);
  Decode(data, size, expected);

  const int code = run.Call([] { LoadPicture(kName); });
  run.Unbind();
  const std::string& output = run.output();

  if (code != -1) fuzz::Fail("LoadPicture of a readable file ended the run with code " + std::to_string(code));
  if (!output.empty()) fuzz::Fail("LoadPicture wrote to standard output: " + output);
  if (std::memcmp(VideoMemory, expected, kVideoMemorySize) != 0) {
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(VideoMemory, VideoMemory + kVideoMemorySize, expected).first - VideoMemory);
    char line[96];
    std::snprintf(line, sizeof line, "display memory differs first at offset %zu: %02X, decoder says %02X", at,
                  VideoMemory[at], expected[at]);
    fuzz::Fail(line);
  }
  const uint8_t* dac = vga::DacLevels();
  for (std::size_t i = 0; i < vga::kDacBytes; ++i) {
    if (dac[i] != 0) fuzz::Fail("LoadPicture changed the DAC");
  }
  if (fuzz::LowestFreeDescriptor() != lowest) fuzz::Fail("LoadPicture left a file open");
  if (!(fuzz::Snapshot(folder.fd(), kName) == before)) fuzz::Fail("LoadPicture changed the picture file");
  return 0;
}
