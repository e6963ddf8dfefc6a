// Fuzz target: the analysis behind intro-tool inspect, whole and read in pieces, against the real loader.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gfx/picture.h"
#include "lib/data/picture_info.h"
#include "platform/harness.h"
#include "platform/vga.h"

namespace {

uint8_t Background(std::size_t offset) { return static_cast<uint8_t>((offset * 53 + 7) ^ (offset >> 7)); }

bool SameCounts(const tool::PictureInfo& a, const tool::PictureInfo& b) {
  return a.fileSize == b.fileSize && a.tokens == b.tokens && a.literals == b.literals && a.runs == b.runs &&
         a.emptyRuns == b.emptyRuns && a.wrappedRuns == b.wrappedRuns && a.pixels == b.pixels &&
         a.bytesPastEnd == b.bytesPastEnd && a.endsInsideToken == b.endsInsideToken && a.lastIsRun == b.lastIsRun &&
         a.lastLengthPastEnd == b.lastLengthPastEnd && a.lastPixels == b.lastPixels && a.lastValue == b.lastValue &&
         a.coloursUsed == b.coloursUsed && a.highestColour == b.highestColour && a.memory == b.memory &&
         a.written == b.written && a.readFailed == b.readFailed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const tool::PictureInfo whole = tool::AnalysePicture(std::span<const uint8_t>(data, size), true);

  // The same file handed over in short pieces, as a file system may: the first byte chooses
  // their length.
  const std::size_t piece = size > 0 ? 1 + data[0] % 61 : 1;
  std::size_t at = 0;
  const tool::PictureInfo pieces = tool::AnalysePicture(
      static_cast<int64_t>(size),
      [&](uint8_t* buffer, std::size_t count) {
        const std::size_t n = std::min({count, piece, size - at});
        if (n > 0) std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<long>(n);
      },
      true);
  if (!SameCounts(whole, pieces)) fuzz::Fail("the analysis differs when the file comes in pieces");
  if (whole.readFailed) fuzz::Fail("a read failed where none can");

  // The real loader over a screen that is not blank leaves what the analysis says it does.
  fuzz::DataFolder& folder = fuzz::DataFolder::Get();
  folder.Clear();
  folder.Put("data.002", fuzz::FileKind::kRegular, data, size);
  platform::Harness run;
  run.ReadDataFrom(folder.fd());
  run.Bind();
  for (std::size_t i = 0; i < kVideoMemorySize; ++i) VideoMemory[i] = Background(i);
  const int code = run.Call([] { LoadPicture("data.002"); });
  run.Unbind();
  if (code != -1) fuzz::Fail("the loader stopped with code " + std::to_string(code));
  for (std::size_t i = 0; i < kVideoMemorySize; ++i) {
    const uint8_t expected = whole.written[i] ? whole.memory[i] : Background(i);
    if (VideoMemory[i] != expected) {
      char line[96];
      std::snprintf(line, sizeof line, "offset %zu: the loader left %02X, the analysis says %02X", i, VideoMemory[i],
                    expected);
      fuzz::Fail(line);
    }
  }

  // The report's sentences, whatever the file; and the palette's, for the same bytes.
  for (const auto& line : tool::DescribePicture(whole)) {
    if (line.empty() || line.find('\n') != std::string::npos) fuzz::Fail("a report line is empty or two");
  }
  const tool::PaletteInfo palette = tool::AnalysePalette(std::span<const uint8_t>(data, size));
  if (palette.fadeSteps < 1 || palette.fadeSteps > 255) fuzz::Fail("a fade of no steps or too many");
  tool::DescribePalette(palette);
  if (tool::FillsScreenExactly(whole) != (whole.pixels == 64000 && whole.bytesPastEnd == 0 && whole.wrappedRuns == 0)) {
    fuzz::Fail("FillsScreenExactly disagrees with the counts");
  }
  return 0;
}
