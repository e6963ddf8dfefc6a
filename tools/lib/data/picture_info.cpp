// What the loader makes of a picture file and the fades of a palette file, for intro-tool inspect.
#include "lib/data/picture_info.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "lib/text_format.h"

namespace tool {
namespace {

// Replays the decoding of a picture file into a 65,536-byte copy of display memory, counts what
// happens on the way, and puts the counts into sentences. The span form of AnalysePicture wraps
// its bytes as a source for the streaming form, which pulls them through a Reader token by token.
// DescribePicture needs only the resulting counts, not the memory. Palettes go through a similar
// pair, one function measuring and the other wording.
constexpr int64_t kScreenPixels = 64000;
constexpr int64_t kMemory = 65536;
// This value always opens a run, so even a single pixel of colour FEh has to be stored as a run of
// length 1.
constexpr uint8_t kRunMark = 0xFE;
constexpr uint8_t kPastEnd = 0x1A;  // what the byte stream gives after the last byte
constexpr int kFadeStepMs = 30;     // the picture act fades at 30 ms a step

std::string Hex(uint8_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v);
  return text;
}

// The loader's reading: the remaining count starts at the size as a signed 32-bit number and
// falls with every read, past the end too, where each read gives 1Ah.
class Reader {
 public:
  // A size from 2,147,483,648 to 4,294,967,295 turns negative here, so Done() holds after the very
  // first token. The source is held by reference and must outlive the reader.
  Reader(int64_t size, const PictureSource& source)
      : source_(source), remaining_(static_cast<int32_t>(static_cast<uint32_t>(size))) {}
  // The count falls even when no byte is left, so a source that gives fewer bytes than the stated
  // size still brings the decoding to an end.
  uint8_t Next() {
    --remaining_;
    if (Available()) return buffer_[at_++];
    ++pastEnd_;
    return kPastEnd;
  }
  bool Done() const { return remaining_ <= 0 || failed_; }
  // May fetch the next block to find out, but consumes no byte and leaves the remaining count
  // alone.
  bool AtEnd() { return !Available(); }
  int64_t pastEnd() const { return pastEnd_; }
  bool failed() const { return failed_; }

 private:
  // Refills the buffer once it is used up. Zero from the source means the end and a negative
  // number a failed read; either is remembered, so the source is not called again afterwards.
  bool Available() {
    if (at_ < length_) return true;
    if (ended_) return false;
    const long n = source_(buffer_.data(), buffer_.size());
    if (n <= 0) {
      ended_ = true;
      failed_ = n < 0;
      return false;
    }
    at_ = 0;
    length_ = static_cast<std::size_t>(n);
    return true;
  }

  const PictureSource& source_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65536);
  std::size_t at_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  int64_t remaining_;
  int64_t pastEnd_ = 0;
};

}  // namespace

PictureInfo AnalysePicture(std::span<const uint8_t> file, bool keepMemory) {
  std::size_t at = 0;
  const PictureSource source = [&](uint8_t* buffer, std::size_t count) {
    // Once everything has been handed out this is 0, which the reader takes as the end of the
    // file.
    const std::size_t n = std::min(count, file.size() - at);
    if (n > 0) std::memcpy(buffer, file.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
  return AnalysePicture(static_cast<int64_t>(file.size()), source, keepMemory);
}

PictureInfo AnalysePicture(int64_t size, const PictureSource& source, bool keepMemory) {
  PictureInfo info;
  info.fileSize = size;
  info.memory.assign(kMemory, 0);
  info.written.assign(kMemory, 0);
  uint16_t position = 0;
  // Writes count pixels at the output position, going on at offset 0 after 65,535. From position
  // 65,000, a count of 1,000 puts 536 pixels at the end and 464 at the start, and leaves position
  // at 464.
  const auto put = [&](uint8_t value, int64_t count) {
    // count is below 65,536: at most one wrap.
    const int64_t first = std::min<int64_t>(count, kMemory - position);
    std::memset(info.memory.data() + position, value, static_cast<std::size_t>(first));
    std::memset(info.written.data() + position, 1, static_cast<std::size_t>(first));
    if (count > first) {
      std::memset(info.memory.data(), value, static_cast<std::size_t>(count - first));
      std::memset(info.written.data(), 1, static_cast<std::size_t>(count - first));
    }
    position = static_cast<uint16_t>(position + count);
  };
  Reader in(size, source);
  // The test comes after the token, so an empty file still decodes one: a literal pixel of 1Ah.
  do {
    // Asked before the token's first read, to tell a token cut short by the end of the file from
    // one that lies wholly past it.
    const bool startedInFile = !in.AtEnd();
    const int64_t pastBefore = in.pastEnd();
    ++info.tokens;
    const uint8_t b = in.Next();
    int64_t pixels = 1;
    uint8_t value = b;
    bool lengthPastEnd = false;
    if (b != kRunMark) {
      ++info.literals;
      put(b, 1);
    } else {
      ++info.runs;
      uint8_t lengthByte = in.Next();
      uint32_t length = lengthByte;
      // A length byte of 255 means that another is added, until one is below 255: FE FF 05 07 is
      // 260 pixels of colour 7, and FE FF 00 07 is 255. Past the end the byte read is 1Ah, which
      // also stops the chain.
      if (length == 255) {
        do {
          lengthByte = in.Next();
          length += lengthByte;
        } while (lengthByte == 0xFF);
      }
      // Must be noted between the length and the value. A file ending in FE 05 lacks only the
      // value and draws 5 pixels of 1Ah; one ending in FE lacks the length too and draws 26.
      lengthPastEnd = in.pastEnd() > pastBefore;
      value = in.Next();
      // A length of 65,536 counts as wrapped, not as empty, though it writes nothing; 70,000
      // writes 4,464 pixels.
      if (length >= kMemory) ++info.wrappedRuns;
      pixels = length % kMemory;
      if (length == 0) ++info.emptyRuns;
      put(value, pixels);
    }
    info.pixels += pixels;
    // True for one token at most, since the tokens after it start past the end.
    if (startedInFile && in.pastEnd() > pastBefore) {
      info.endsInsideToken = true;
      info.lastIsRun = b == kRunMark;
      info.lastLengthPastEnd = lengthPastEnd;
      info.lastPixels = pixels;
      info.lastValue = value;
    }
  } while (!in.Done());
  info.readFailed = in.failed();
  info.bytesPastEnd = in.pastEnd();
  std::array<bool, 256> used{};
  // Looks at written offsets alone, so the zeros the memory starts with do not pass for colour 0.
  for (int64_t i = 0; i < kScreenPixels; ++i) {
    if (info.written[static_cast<std::size_t>(i)]) used[info.memory[static_cast<std::size_t>(i)]] = true;
  }
  for (int c = 0; c < 256; ++c) {
    if (!used[static_cast<std::size_t>(c)]) continue;
    ++info.coloursUsed;
    info.highestColour = c;
  }
  // Without keepMemory both vectors come back empty and must not be indexed.
  if (!keepMemory) {
    info.memory.clear();
    info.written.clear();
  }
  return info;
}

// The pixel total alone is not enough, because it holds lengths after the modulo: a single run of
// 129,536 also adds up to 64,000.
bool FillsScreenExactly(const PictureInfo& info) {
  return info.pixels == kScreenPixels && info.bytesPastEnd == 0 && info.wrappedRuns == 0;
}

std::vector<std::string> DescribePicture(const PictureInfo& info) {
  std::vector<std::string> lines;
  std::string tokens = "tokens: " + GroupDigits(info.tokens) + " (" + Plural(info.literals, "literal", "literals") +
                       ", " + Plural(info.runs, "run", "runs") + ")";
  lines.push_back(tokens);
  lines.push_back("pixels decoded: " + GroupDigits(info.pixels));
  lines.push_back("bytes read past the end: " + GroupDigits(info.bytesPastEnd));
  if (info.coloursUsed > 0) {
    lines.push_back("colours on the screen: " + Plural(info.coloursUsed, "index", "indices") + ", the highest " +
                    std::to_string(info.highestColour));
  }
  if (FillsScreenExactly(info)) {
    lines.push_back("ok: exactly the 64,000 pixels of the screen, and the file ends where its last token does");
  }
  // Returns early, as the lines below would report the same single pixel again as a picture short
  // of the screen.
  if (info.fileSize == 0) {
    lines.push_back(
        "the file is empty: the loader still reads one byte past its end and draws one pixel of 1Ah at "
        "offset 0; the rest of the screen keeps the previous picture");
    return lines;
  }
  if (info.endsInsideToken) {
    const std::string missing = info.bytesPastEnd == 1 ? std::string("the loader reads 1Ah for the missing byte")
                                                       : "the loader reads 1Ah for each of the " +
                                                             GroupDigits(info.bytesPastEnd) + " missing bytes";
    if (!info.lastIsRun) {
      lines.push_back("the file ends inside a token: " + missing);
    } else {
      lines.push_back("the file ends inside a run: " + Plural(info.lastPixels, "pixel", "pixels") + " of " +
                      Hex(info.lastValue) + " (" + missing +
                      (info.lastLengthPastEnd ? ", from the run's length on" : ", its value") + ")");
    }
  }
  if (info.emptyRuns > 0) {
    lines.push_back(Plural(info.emptyRuns, "run has", "runs have") + " length 0 (FE 00 c), which writes nothing");
  }
  if (info.wrappedRuns > 0) {
    lines.push_back(Plural(info.wrappedRuns, "run is", "runs are") +
                    " 65,536 pixels or longer: the loader writes only the length modulo 65,536");
  }
  // Exactly 64,000 pixels matches none of these cases and adds no line.
  const int64_t p = info.pixels;
  if (p < kScreenPixels) {
    lines.push_back("decodes to " + GroupDigits(p) + " pixels, " + GroupDigits(kScreenPixels - p) +
                    " short of the screen: offsets " + GroupDigits(p) +
                    "..63,999 keep what the previous picture left there");
  } else if (p > kScreenPixels && p <= kMemory) {
    lines.push_back("decodes to " + GroupDigits(p) + " pixels, " + GroupDigits(p - kScreenPixels) +
                    " more than the screen: they land in display memory past it (offsets 64,000.." +
                    GroupDigits(p - 1) + "), which is never shown");
  } else if (p > kMemory && p <= 2 * kMemory) {
    // For 70,000 pixels, 6,000 are too many: 1,536 fill the memory past the screen and 4,464 wrap
    // over offsets 0..4,463.
    const int64_t wrapped = p - kMemory;
    std::string line = "decodes to " + GroupDigits(p) + " pixels, " + GroupDigits(p - kScreenPixels) +
                       " more than the screen: 1,536 land in the memory past it (offsets 64,000..65,535) and the "
                       "last " +
                       GroupDigits(wrapped) + " wrap round over offsets 0.." + GroupDigits(wrapped - 1);
    // From 64,000 wrapped pixels on, every offset of the screen has been overwritten.
    line += wrapped >= kScreenPixels ? ", the whole picture again" : ", the top of the picture";
    lines.push_back(line);
  } else if (p > 2 * kMemory) {
    // Counts the wraps up to the last pixel, so ending exactly at the top of memory adds none:
    // 196,608 pixels wrap 2 times, 196,609 wrap 3 times.
    lines.push_back("decodes to " + GroupDigits(p) + " pixels: the output position wraps round display memory " +
                    GroupDigits((p - 1) / kMemory) + " times, and each offset shows the last pixel written to it");
  }
  return lines;
}

// A negative fileSize means that the span is the whole file; otherwise the span may hold just its
// beginning. Only the first 768 bytes are measured.
PaletteInfo AnalysePalette(std::span<const uint8_t> file, int64_t fileSize) {
  PaletteInfo info;
  info.fileSize = fileSize < 0 ? static_cast<int64_t>(file.size()) : fileSize;
  const std::size_t n = std::min<std::size_t>(file.size(), 768);
  for (std::size_t i = 0; i < n; ++i) {
    info.largest = std::max<int>(info.largest, file[i]);
    if (file[i] > 63) info.above63.push_back(static_cast<int>(i));
  }
  // Even an all-black palette counts as one step.
  info.fadeSteps = std::max(info.largest, 1);
  return info;
}

std::vector<std::string> DescribePalette(const PaletteInfo& info) {
  std::vector<std::string> lines;
  lines.push_back("size: " + Plural(info.fileSize, "byte", "bytes"));
  // Nothing about fades is reported for a short file, as it never gets as far as being shown.
  if (info.fileSize < 768) {
    lines.push_back(
        "too short: a palette is 768 bytes, and the intro stops with runtime error 100 when it loads this "
        "file");
    return lines;
  }
  if (info.fileSize > 768) lines.push_back("bytes 768 on (" + GroupDigits(info.fileSize - 768) + ") are never read");
  if (info.largest == 0) {
    lines.push_back("largest byte: 0 (all black): each fade still takes 1 step, 30 ms, and every picture stays black");
  } else {
    lines.push_back("largest byte: " + std::to_string(info.largest) + ", so each fade takes " +
                    Plural(info.fadeSteps, "step", "steps") + ": " +
                    GroupDigits(int64_t{info.fadeSteps} * kFadeStepMs) + " ms at 30 ms a step");
  }
  if (info.above63.empty()) {
    lines.push_back("bytes above 63: none");
  } else {
    static const char* const kComponent[] = {"red", "green", "blue"};
    std::string list;
    const std::size_t shown = std::min<std::size_t>(info.above63.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) {
      // The list holds byte offsets, three to an entry: offset 100 is entry 33, green.
      const int at = info.above63[i];
      if (!list.empty()) list += ", ";
      list += "entry " + std::to_string(at / 3) + " " + kComponent[at % 3];
    }
    if (info.above63.size() > shown) list += ", ...";
    lines.push_back("bytes above 63: " + GroupDigits(static_cast<int64_t>(info.above63.size())) + " (" + list +
                    "): the DAC shows only their low six bits, while the fades count the whole byte");
  }
  return lines;
}

}  // namespace tool
