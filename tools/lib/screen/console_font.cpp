// Console fonts: PSF 1 and 2 files, packed or not, and the glyphs code page 437 needs beyond them.
#include "lib/screen/console_font.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/files/input_file.h"
#include "lib/text_format.h"
#include "platform/cp437.h"

namespace tool {
namespace {

// The largest a console font of 8x16 cells can usefully be, unpacked: 65,536 glyphs and a
// generous table of their characters.
constexpr std::size_t kMaxFontBytes = 4u << 20;

// Collects the unpacked bytes in blocks of 16 KiB until gzread reports the end. Nothing is
// returned on failure, and error then names the font.
std::optional<std::vector<uint8_t>> ReadFontFile(const std::string& path, std::string& error) {
  InputFile file;
  if (!file.Open(path, error)) {
    error = "font: " + error;
    return std::nullopt;
  }
  // gzdopen reads a plain file as it is, so packed and unpacked fonts both load; it takes the
  // descriptor over.
  const int fd = dup(file.fd());
  // The descriptor is duplicated because gzclose closes the one it was given, and file keeps its
  // own.
  gzFile packed = fd >= 0 ? gzdopen(fd, "rb") : nullptr;
  if (!packed) {
    // When gzdopen fails it has not taken the descriptor, so the duplicate is closed here.
    if (fd >= 0) close(fd);
    error = "cannot read font " + Quoted(path) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[16384];
  for (;;) {
    const int n = gzread(packed, buffer, sizeof buffer);
    if (n < 0) {
      int code = 0;
      // The text from gzerror belongs to packed, so it is copied into error before gzclose.
      error = "cannot read font " + Quoted(path) + ": " + gzerror(packed, &code);
      gzclose(packed);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
    // The limit counts unpacked bytes, so a small packed file that expands enormously is stopped
    // at most one block past it.
    if (bytes.size() > kMaxFontBytes) {
      error = "font " + Quoted(path) + " is too large to be a console font";
      gzclose(packed);
      return std::nullopt;
    }
  }
  gzclose(packed);
  return bytes;
}

// Reads a little-endian number: the bytes 72 B5 4A 86 give 0x864AB572. The caller must make sure
// that four bytes exist at the offset; ParsePsf checks for 32 bytes before it reads up to offset
// 28.
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// PSF 2 keeps its table as UTF-8; one code point at a time, or -1 for a malformed byte.
int32_t NextUtf8(const std::vector<uint8_t>& b, std::size_t& at, std::size_t end) {
  // The caller guarantees at < end. This byte is consumed even when malformed, so a loop over the
  // table moves on with every call.
  const uint8_t lead = b[at++];
  int extra = 0;
  int32_t cp = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  for (int i = 0; i < extra; ++i) {
    // The offending byte is left unread, so a terminator that cuts a character short is still seen
    // by the caller.
    if (at >= end || (b[at] & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: E2 96 84 starts as 2, becomes 0x96 and ends as 0x2584.
    cp = cp << 6 | (b[at++] & 0x3F);
  }
  return cp;
}

// Both header forms are reduced to the same few values, so the size checks and the glyph copy are
// shared and only the character table is read in two ways. On failure font may be partly filled
// and must be dropped, as LoadConsoleFont does.
bool ParsePsf(const std::vector<uint8_t>& b, ConsoleFont& font, std::string& error) {
  std::size_t glyphCount = 0;
  std::size_t glyphStart = 0;
  std::size_t glyphBytes = 0;
  int width = 8;
  bool hasTable = false;
  bool psf2 = false;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    // Version 1 has a four-byte header: two magic bytes, a mode byte whose lowest bit selects 512
    // glyphs, and the height, which is also the bytes per glyph at this fixed width of 8.
    glyphCount = (b[2] & 0x01) ? 512 : 256;
    hasTable = (b[2] & 0x06) != 0;
    font.height = b[3];
    glyphBytes = b[3];
    glyphStart = 4;
  } else if (b.size() >= 32 && Le32(b, 0) == 0x864AB572u) {
    psf2 = true;
    // The header states its own length, so glyphs are found behind a longer header too.
    glyphStart = Le32(b, 8);
    hasTable = (Le32(b, 12) & 1) != 0;
    glyphCount = Le32(b, 16);
    glyphBytes = Le32(b, 20);
    font.height = static_cast<int>(Le32(b, 24));
    width = static_cast<int>(Le32(b, 28));
  } else {
    error = "not a PSF console font";
    return false;
  }
  // Glyph and the code that appends glyphs step by kCellHeight bytes, so any other glyph size
  // would break their indexing.
  if (width != kCellWidth || font.height != kCellHeight || glyphBytes != static_cast<std::size_t>(kCellHeight)) {
    error = "the font is " + std::to_string(width) + "x" + std::to_string(font.height) + ", the text screen needs 8x16";
    return false;
  }
  // The count is bounded before it is multiplied, which holds the glyph data to 1 MiB. A version 1
  // font with 256 glyphs needs 4 + 256 * 16 = 4,100 bytes.
  if (glyphCount == 0 || glyphCount > 65536 || glyphStart + glyphCount * glyphBytes > b.size()) {
    error = "the font's glyphs run past the end of the file";
    return false;
  }
  font.glyphs.assign(b.begin() + static_cast<std::ptrdiff_t>(glyphStart),
                     b.begin() + static_cast<std::ptrdiff_t>(glyphStart + glyphCount * glyphBytes));
  std::size_t at = glyphStart + glyphCount * glyphBytes;
  if (hasTable) {
    // One entry a glyph: its code points, then sequences (ignored here), then the terminator.
    for (std::size_t glyph = 0; glyph < glyphCount && at < b.size(); ++glyph) {
      bool inSequence = false;
      if (psf2) {
        while (at < b.size() && b[at] != 0xFF) {
          if (b[at] == 0xFE) {
            inSequence = true;
            ++at;
            continue;
          }
          const int32_t cp = NextUtf8(b, at, b.size());
          // emplace keeps an existing entry, so a character listed for several glyphs stays with
          // the first.
          if (cp >= 0 && !inSequence) font.unicode.emplace(static_cast<char32_t>(cp), static_cast<int>(glyph));
        }
        // Steps over the terminator. In a table cut short this passes the end of b, and the outer
        // loop's test then stops.
        ++at;
      } else {
        // Version 1 entries are 16-bit little-endian values, so two bytes must remain for each
        // read.
        while (at + 1 < b.size()) {
          const uint16_t v = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
          at += 2;
          if (v == 0xFFFF) break;
          if (v == 0xFFFE) {
            inSequence = true;
          } else if (!inSequence) {
            font.unicode.emplace(v, static_cast<int>(glyph));
          }
        }
      }
    }
  } else {
    // Without a table a font is laid out in code page 437 order.
    for (int i = 0; i < 256 && static_cast<std::size_t>(i) < glyphCount; ++i) {
      // Only the first 256 glyphs can be reached this way, even in a font of 512.
      font.unicode.emplace(platform::Cp437ToUnicode(static_cast<uint8_t>(i)), i);
    }
  }
  // The replacement character is preferred to the question mark; with neither, fallback stays at
  // glyph 0.
  for (char32_t replacement : {U'\uFFFD', U'?'}) {
    if (auto it = font.unicode.find(replacement); it != font.unicode.end()) {
      font.fallback = it->second;
      break;
    }
  }
  return true;
}

// The block elements of code page 437 (DCh to DFh and B0h to B2h) are missing from some
// console fonts; they are plain geometry, so they are drawn here when the font lacks them.
bool BlockElement(char32_t ch, uint8_t rows[kCellHeight]) {
  for (int y = 0; y < kCellHeight; ++y) {
    uint8_t bits = 0;
    switch (ch) {
      case U'\u2580':  // upper half
        bits = y < 8 ? 0xFF : 0x00;
        break;
      case U'\u2584':  // lower half
        bits = y >= 8 ? 0xFF : 0x00;
        break;
      case U'\u2588':  // full block
        bits = 0xFF;
        break;
      case U'\u258C':  // left half
        // Bit 7 is the left dot, so the high four bits are the left half of the cell.
        bits = 0xF0;
        break;
      case U'\u2590':  // right half
        bits = 0x0F;
        break;
      case U'\u2591':  // light shade
        // Two dots of eight are lit in each row, shifted by two columns on odd rows so that they
        // do not form vertical lines.
        bits = (y % 2) ? 0x22 : 0x88;
        break;
      case U'\u2592':  // medium shade
        bits = (y % 2) ? 0x55 : 0xAA;
        break;
      case U'\u2593':  // dark shade
        // These are the light shade's patterns inverted, 0x77 for 0x88 and 0xDD for 0x22, so six
        // dots of eight are lit.
        bits = (y % 2) ? 0xDD : 0x77;
        break;
      default:
        // An unknown character leaves on the first pass, before anything is written to rows.
        return false;
    }
    rows[y] = bits;
  }
  return true;
}

}  // namespace

// The pointer leads into glyphs and is good only until that vector grows, so do not hold it across
// CompleteForCodePage437 on the same font.
const uint8_t* ConsoleFont::Glyph(char32_t ch) const {
  const auto it = unicode.find(ch);
  const int index = it == unicode.end() ? fallback : it->second;
  return glyphs.data() + static_cast<std::size_t>(index) * kCellHeight;
}

std::optional<ConsoleFont> LoadConsoleFont(const std::string& path, std::string& error) {
  auto bytes = ReadFontFile(path, error);
  if (!bytes) return std::nullopt;
  ConsoleFont font;
  if (!ParsePsf(*bytes, font, error)) {
    error = "font " + Quoted(path) + ": " + error;
    return std::nullopt;
  }
  return font;
}

void CompleteForCodePage437(ConsoleFont& font, const ConsoleFont* extra) {
  const auto add = [&font](char32_t ch, const uint8_t* rows) {
    // The index is taken before the rows are appended: with 256 glyphs, 4,096 / 16 = 256 is the
    // number of the new one. Swapping the two statements would make it one too high.
    font.unicode.emplace(ch, static_cast<int>(font.glyphs.size() / kCellHeight));
    font.glyphs.insert(font.glyphs.end(), rows, rows + kCellHeight);
  };
  for (int c = 0; c < 256; ++c) {
    const char32_t ch = platform::Cp437ToUnicode(static_cast<uint8_t>(c));
    if (font.unicode.count(ch)) continue;
    if (extra && extra->unicode.count(ch)) {
      // extra must be a different font from font, because a vector cannot insert a range of its
      // own elements.
      add(ch, extra->Glyph(ch));
      continue;
    }
    uint8_t rows[kCellHeight];
    if (BlockElement(ch, rows)) {
      add(ch, rows);
      continue;
    }
    for (const auto& [wanted, alike] : {std::pair{U'\u25BA', U'\u25B6'}, std::pair{U'\u25C4', U'\u25C0'}}) {
      if (ch != wanted) continue;
      if (font.unicode.count(alike)) {
        // The look-alike's glyph number is shared, so no rows are copied. If no source has the
        // character, it stays unmapped and Glyph returns the fallback.
        font.unicode.emplace(ch, font.unicode.at(alike));
      } else if (extra && extra->unicode.count(alike)) {
        add(ch, extra->Glyph(alike));
      }
    }
  }
}

const ConsoleFont* TextScreenFont(std::string& error) {
  static std::unique_ptr<ConsoleFont> loaded;
  static std::string loadError;
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failure is remembered as well and later calls do not search the
    // disk again.
    tried = true;
    std::vector<std::string> candidates;
    const char* chosen = std::getenv("INTRO_CONSOLE_FONT");
    const std::string dir = "/usr/share/consolefonts/";
    // A font named in the environment is the sole candidate, so a mistake in it is reported
    // instead of being hidden by an installed font. An empty value counts as unset.
    if (chosen && *chosen) {
      candidates.push_back(chosen);
    } else {
      // Uni2 has the VGA's own letters; FullGreek fills in the symbols of 01h to 1Fh.
      for (const char* name : {"Uni2-VGA16", "Uni2-Fixed16", "Uni1-VGA16", "Lat15-VGA16"}) {
        candidates.push_back(dir + name + ".psf.gz");
      }
    }
    std::string firstError;
    for (const auto& path : candidates) {
      std::string e;
      if (auto font = LoadConsoleFont(path, e)) {
        loaded = std::make_unique<ConsoleFont>(std::move(*font));
        break;
      }
      // The first error is kept because it concerns the preferred font.
      if (firstError.empty()) firstError = e;
    }
    if (loaded) {
      std::string ignored;
      // A missing supplement is no failure: the font is then completed from drawn blocks and
      // look-alikes alone, as a font chosen by the user is.
      const auto extra = chosen && *chosen ? std::nullopt : LoadConsoleFont(dir + "FullGreek-VGA16.psf.gz", ignored);
      CompleteForCodePage437(*loaded, extra ? &*extra : nullptr);
    } else {
      loadError = chosen && *chosen ? firstError
                                    : "no 8x16 console font found for the text screen (" + firstError +
                                          "; the console-setup-linux package installs them)";
    }
  }
  // error is filled on every failing call, not just the first, and left alone on success.
  if (!loaded) error = loadError;
  return loaded.get();
}

// Copies sixteen rows for each code, placed by code number, so the result does not depend on font
// afterwards. Characters the font lacks get its fallback glyph; run CompleteForCodePage437 first
// to keep those few.
platform::ConsoleGlyphs CodePage437Glyphs(const ConsoleFont& font) {
  platform::ConsoleGlyphs glyphs{};
  for (int c = 0; c < 256; ++c) {
    const uint8_t* rows = font.Glyph(platform::Cp437ToUnicode(static_cast<uint8_t>(c)));
    std::copy(rows, rows + kCellHeight, glyphs[static_cast<std::size_t>(c)].begin());
  }
  return glyphs;
}

}  // namespace tool
