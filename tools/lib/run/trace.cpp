// The headless trace: the whole program on the virtual clock, one event a line.
#include "lib/run/trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "intro/acts.h"
#include "platform/cp437.h"
#include "platform/crc32.h"
#include "platform/harness.h"
#include "platform/vga.h"

namespace tool {
namespace {

// a times b modulo the CRC-32 polynomial, both reflected (x^0 in the top bit); a is never 0.
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// x^(8 * bytes) modulo the polynomial: the factor that carries a sum past that many bytes.
uint32_t PastBytes(std::size_t bytes) {
  uint32_t power = 1u << 30;  // x^1, squared up to x^8 first
  for (int i = 0; i < 3; ++i) power = MultiplyModP(power, power);
  uint32_t factor = 1u << 31;  // x^0
  for (; bytes != 0; bytes >>= 1) {
    if (bytes & 1) factor = MultiplyModP(power, factor);
    power = MultiplyModP(power, power);
  }
  return factor;
}

class TraceSink final : public platform::Sink {
 public:
  TraceSink(const TraceOptions& options, const std::function<void(std::string_view)>& emit)
      : options_(options), emit_(emit) {}

  void ModeSet(uint8_t mode) override {
    char line[16];
    std::snprintf(line, sizeof line, "mode %02x\n", mode);
    emit_(line);
    MaybePress();
  }

  void DelayCalled(uint16_t ms) override {
    ++count_;
    char line[96];
    UpdateMemoryCrc();
    std::snprintf(line, sizeof line, "delay %" PRIu64 " %" PRIu64 " %u %08x %08x\n", count_, total_, ms, memoryCrc_,
                  platform::Crc32(vga::DacLevels(), vga::kDacBytes));
    emit_(line);
    total_ += ms;
    MaybePress();
  }

  void ActStarted(std::string_view name) override {
    if (options_.markActs) emit_("act " + std::string(name) + "\n");
  }

 private:
  // Most waits come in fades, which leave display memory as it was, and most others change a
  // small part of it (a letter typed, a bar drawn): the CRC is kept with a copy of the memory,
  // and only the span that differs from the copy is summed into it. A change of most of the
  // screen (a melt, static) is summed whole, which is quicker then.
  void UpdateMemoryCrc() {
    const uint8_t* now = VideoMemory;
    uint8_t* copy = memory_.data();
    if (!memoryCrcValid_) {
      std::memcpy(copy, now, kVideoMemorySize);
      memoryCrc_ = platform::Crc32(now, kVideoMemorySize);
      memoryCrcValid_ = true;
      return;
    }
    constexpr std::size_t kStep = 256;
    static_assert(kVideoMemorySize % kStep == 0);
    std::size_t begin = 0;
    while (begin < kVideoMemorySize && std::memcmp(copy + begin, now + begin, kStep) == 0) begin += kStep;
    if (begin == kVideoMemorySize) return;
    std::size_t end = kVideoMemorySize;
    while (std::memcmp(copy + end - kStep, now + end - kStep, kStep) == 0) end -= kStep;
    if (end - begin > kVideoMemorySize / 2) {
      memoryCrc_ = platform::Crc32(now, kVideoMemorySize);
    } else {
      memoryCrc_ = Crc32AfterChange(memoryCrc_, copy, now, begin, end, kVideoMemorySize);
    }
    std::memcpy(copy + begin, now + begin, end - begin);
  }

  // The key goes down once the delays have reached the asked-for time.
  void MaybePress() {
    if (options_.breakAtMs && !pressed_ && static_cast<int64_t>(total_) >= *options_.breakAtMs) {
      pressed_ = true;
      platform::PressBreak();
    }
  }

  const TraceOptions& options_;
  const std::function<void(std::string_view)>& emit_;
  uint64_t count_ = 0;
  uint64_t total_ = 0;
  bool pressed_ = false;
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(kVideoMemorySize);
  uint32_t memoryCrc_ = 0;
  bool memoryCrcValid_ = false;
};

// The text screen's characters, row by row down to the last that holds any, each as UTF-8
// without its trailing blanks; the CRC of the "text" line covers their colours.
void EmitTextRows(const vga::TextCell* cells, const std::function<void(std::string_view)>& emit) {
  const auto blank = [](uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; };
  int rows = vga::kTextRows;
  const auto rowBlank = [&](int row) {
    for (int col = 0; col < vga::kTextColumns; ++col) {
      if (!blank(cells[row * vga::kTextColumns + col].ch)) return false;
    }
    return true;
  };
  while (rows > 0 && rowBlank(rows - 1)) --rows;
  for (int row = 0; row < rows; ++row) {
    int end = vga::kTextColumns;
    while (end > 0 && blank(cells[row * vga::kTextColumns + end - 1].ch)) --end;
    std::string line = "row " + std::to_string(row);
    if (end > 0) line += ' ';
    for (int col = 0; col < end; ++col) line += platform::Cp437ToUtf8(cells[row * vga::kTextColumns + col].ch);
    emit(line + "\n");
  }
}

}  // namespace

uint32_t Crc32AfterChange(uint32_t crc, const uint8_t* before, const uint8_t* now, std::size_t begin, std::size_t end,
                          std::size_t size) {
  if (end <= begin) return crc;
  // Two sums of spans of one length differ by the sum of their difference alone: the register's
  // start and the final inversion are the same in both and cancel out.
  const std::size_t span = end - begin;
  const uint32_t change = platform::Crc32(before + begin, span) ^ platform::Crc32(now + begin, span);
  return crc ^ MultiplyModP(PastBytes(size - end), change);
}

int RunTrace(const TraceOptions& options, const std::function<void(std::string_view)>& emit) {
  TraceSink sink(options, emit);
  platform::Harness run;
  run.ReadDataFrom(options.dataDir).Watch(sink).OnOutput(emit);
  const int code = run.Play(&IntroMain);
  if (vga::Mode() == vga::kModeText) {
    uint8_t bytes[vga::kTextRows * vga::kTextColumns * 2];
    const vga::TextCell* cells = vga::TextCells();
    for (int i = 0; i < vga::kTextRows * vga::kTextColumns; ++i) {
      bytes[2 * i] = cells[i].ch;
      bytes[2 * i + 1] = cells[i].attr;
    }
    char line[64];
    std::snprintf(line, sizeof line, "text %08x %d %d\n", platform::Crc32(bytes, sizeof bytes), vga::CursorRow(),
                  vga::CursorCol());
    emit(line);
    EmitTextRows(cells, emit);
  }
  char line[32];
  std::snprintf(line, sizeof line, "exit %d\n", code);
  emit(line);
  return code;
}

}  // namespace tool
