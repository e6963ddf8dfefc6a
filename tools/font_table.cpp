// console-font-table: the text screen's console font as the web page loads it, written at build time.
#include <cstdio>
#include <string>

#include "lib/console_font.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "console-font-table: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Writes OUT: 4,096 bytes, sixteen rows for each character of code page 437 in order, bit 7
// the left dot; the glyphs the captures draw the text screen with.
int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: console-font-table OUT");
  std::string error;
  const tool::ConsoleFont* font = tool::TextScreenFont(error);
  if (!font) return Fail(error);
  const platform::ConsoleGlyphs glyphs = tool::CodePage437Glyphs(*font);
  const std::string out = argv[1];
  const std::string temp = out + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f != nullptr;
  for (const auto& rows : glyphs) ok = ok && std::fwrite(rows.data(), 1, rows.size(), f) == rows.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    return Fail("cannot write '" + out + "'");
  }
  return 0;
}
