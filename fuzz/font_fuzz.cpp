// Fuzz target: the PSF console-font loader (packed or not), and the font completed for code page 437.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "lib/screen/console_font.h"
#include "platform/cp437.h"

// Writes the input to font.psf, has LoadConsoleFont read it by path, and aborts through fuzz::Fail
// when a rule is broken. A refused font must come with a one-line error and ends the input there.
// A loaded font passes the same check before and after CompleteForCodePage437, and then all 256
// code page bytes are looked up in it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::DataFolder& folder = fuzz::DataFolder::Get();
  folder.Clear();
  folder.Put("font.psf", fuzz::FileKind::kRegular, data, size);
  // Taken after Get and Put, so the folder's own descriptor, opened on the first input, is not
  // mistaken for a leak.
  const int lowest = fuzz::LowestFreeDescriptor();

  std::string error;
  auto font = tool::LoadConsoleFont(folder.path() + "/font.psf", error);
  if (fuzz::LowestFreeDescriptor() != lowest) fuzz::Fail("LoadConsoleFont left a file open");
  if (!font) {
    if (error.empty() || error.find('\n') != std::string::npos) fuzz::Fail("not one line of error: " + error);
    return 0;
  }
  // Every glyph the font names is one it holds, before and after it is completed.
  const auto check = [](const tool::ConsoleFont& f, const char* when) {
    // Zero bytes would pass the remainder test, so an empty list is asked for separately.
    if (f.height != tool::kCellHeight || f.glyphs.empty() || f.glyphs.size() % tool::kCellHeight != 0) {
      fuzz::Fail(std::string("a font of no whole glyphs ") + when);
    }
    const int count = static_cast<int>(f.glyphs.size() / tool::kCellHeight);
    if (f.fallback < 0 || f.fallback >= count) fuzz::Fail(std::string("the fallback glyph is missing ") + when);
    for (const auto& [ch, glyph] : f.unicode) {
      if (glyph < 0 || glyph >= count) fuzz::Fail(std::string("a character names a missing glyph ") + when);
    }
  };
  check(*font, "as loaded");
  tool::CompleteForCodePage437(*font, nullptr);
  check(*font, "once completed");
  // Taken only after completion, because a change in the size of glyphs could move its storage.
  const uint8_t* first = font->glyphs.data();
  const uint8_t* end = first + font->glyphs.size();
  for (int c = 0; c < 256; ++c) {
    const uint8_t* glyph = font->Glyph(platform::Cp437ToUnicode(static_cast<uint8_t>(c)));
    if (glyph < first || glyph + tool::kCellHeight > end) fuzz::Fail("a code page 437 glyph lies outside the font");
  }
  return 0;
}
