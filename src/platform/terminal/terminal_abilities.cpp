// What the user's terminal can show: its terminfo entry, NO_COLOR, and the locale's character set.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <term.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/cp437.h"
#include "platform/terminal/terminal_screen.h"

namespace platform {
namespace {

bool Has(const char* capability) {
  const char* value = tigetstr(capability);
  return value != nullptr && value != reinterpret_cast<char*>(-1) && *value != '\0';
}

// The character set of the locale the environment names (LC_ALL, LC_CTYPE, LANG), asked without
// changing the process's own locale; "C" where that locale is not installed, as setlocale does.
std::string LocaleCodeset() {
  const locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  const locale_t locale = named ? named : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  if (!locale) return "ANSI_X3.4-1968";
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeset;
}

}  // namespace

std::array<std::string, 256> Cp437In(const char* codeset) {
  std::array<std::string, 256> glyphs;
  const std::string_view name = codeset;
  const bool utf8 = name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
  const iconv_t cd = utf8 ? reinterpret_cast<iconv_t>(-1) : iconv_open(codeset, "UTF-8");
  for (int ch = 0; ch < 256; ++ch) {
    std::string& out = glyphs[static_cast<std::size_t>(ch)];
    const std::string unicode = Cp437ToUtf8(static_cast<uint8_t>(ch));
    if (utf8) {
      out = unicode;
      continue;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      char in[8];
      std::memcpy(in, unicode.data(), unicode.size());
      char converted[32];
      char* from = in;
      std::size_t fromLeft = unicode.size();
      char* to = converted;
      std::size_t toLeft = sizeof converted;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // The conversion, then the return to the initial shift state, so that each character
      // stands on its own in a character set with states.
      if (iconv(cd, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1) && fromLeft == 0 &&
          iconv(cd, nullptr, nullptr, &to, &toLeft) != static_cast<std::size_t>(-1)) {
        out.assign(converted, static_cast<std::size_t>(to - converted));
      }
    }
    // A character that did not convert, or whose conversion is a control byte, is its ASCII
    // look-alike: nothing but printable characters reaches the terminal.
    bool printable = !out.empty();
    for (const char c : out) printable = printable && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    if (!printable) out.assign(1, Cp437ToAscii(static_cast<uint8_t>(ch)));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return glyphs;
}

TerminalAbilities DescribeTerminal(int fd) {
  TerminalAbilities abilities;
  abilities.glyphs = Cp437In(LocaleCodeset().c_str());
  const char* term = std::getenv("TERM");
  int error = 0;
  // No type, or one terminfo does not know: a terminal that takes text and line breaks only.
  if (fd < 0 || !term || !*term || setupterm(term, fd, &error) != 0) return abilities;
  // A hard-copy terminal prints what it is sent; one that cannot address its cursor
  // (TERM=dumb) would print the escapes.
  abilities.addressable = tigetflag("hc") != 1 && Has("cup");
  const int colours = Has("setaf") ? tigetnum("colors") : 0;
  abilities.colours = colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
  abilities.scrollsAtLastCell = tigetflag("am") == 1 && tigetflag("xenl") != 1;
  del_curterm(cur_term);
  // https://no-color.org: present and not empty.
  if (const char* noColor = std::getenv("NO_COLOR"); noColor && *noColor) abilities.colours = 0;
  return abilities;
}

}  // namespace platform
