// console-font-table: the text screen's console font for the window and the web page, written at build time.
#include <cstdint>
#include <cstdio>
#include <string>

#include "lib/screen/console_font.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "console-font-table: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Writes OUT, the glyphs the captures draw the text screen with: 4,096 bytes, sixteen rows for
// each character of code page 437 in order, bit 7 the left dot (the web page's font.bin); or,
// for a name ending in .cpp, the same as the definition of platform::kConsoleGlyphs.
int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: console-font-table OUT");
  std::string error;
  const tool::ConsoleFont* font = tool::TextScreenFont(error);
  if (!font) return Fail(error);
  const platform::ConsoleGlyphs glyphs = tool::CodePage437Glyphs(*font);
  const std::string out = argv[1];
  const bool source = out.size() > 4 && out.compare(out.size() - 4, 4, ".cpp") == 0;
  const std::string temp = out + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f != nullptr;
  if (source && ok) {
    ok = std::fprintf(f,
                      "// The text screen's console font, written by console-font-table at build time.\n"
                      "#include \"platform/window/console_glyphs.h\"\n\n"
                      "namespace platform {\n\n"
                      "const ConsoleGlyphs kConsoleGlyphs = {{\n") > 0;
    for (const auto& rows : glyphs) {
      ok = ok && std::fprintf(f, "    {{") > 0;
      for (uint8_t row : rows) ok = ok && std::fprintf(f, "0x%02X,", row) > 0;
      ok = ok && std::fprintf(f, "}},\n") > 0;
    }
    ok = ok && std::fprintf(f, "}};\n\n}  // namespace platform\n") > 0;
  }
  for (const auto& rows : glyphs) ok = ok && (source || std::fwrite(rows.data(), 1, rows.size(), f) == rows.size());
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    return Fail("cannot write '" + out + "'");
  }
  return 0;
}
