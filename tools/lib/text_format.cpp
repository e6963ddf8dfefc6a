// Numbers and names as the tools' messages write them.
#include "lib/text_format.h"

#include <cstdio>

namespace tool {
namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when there is none (a stray
// continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut end).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  // The cast keeps bytes from 0x80 up positive where char is signed; the range checks below rely
  // on that.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t cp = 0;
  // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so neither
  // counts as a lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop, which reads up to length - 1 bytes past the lead.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  // Two-byte forms need no check, as C2 80 already gives 0x80. E0 80 80 gives 0, below 0x800, and
  // is refused.
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return length;
}

void AppendHex(std::string& out, unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

// Each pass takes one ASCII byte, one whole UTF-8 sequence or one invalid byte, and moves i past
// exactly that.
void AppendPrintable(std::string& out, std::string_view text, bool escapeBackslash) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case 0x1B:
          out += "\\e";
          break;
        case '\\':
          out += escapeBackslash ? "\\\\" : "\\";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendHex(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(text, i);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    if (length == 0 || (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
      // An invalid byte is escaped alone and reading resumes right after it: C3 41 becomes \xC3
      // and then A. A C1 control has both its bytes escaped.
      for (std::size_t k = 0; k < (length == 0 ? 1 : length); ++k)
        AppendHex(out, static_cast<unsigned char>(text[i + k]));
      i += length == 0 ? 1 : length;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
}

}  // namespace

std::string GroupDigits(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: in 66000 at i = 2, with three left. i
    // > 0 keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string Plural(int64_t n, const char* one, const char* many) {
  // Only exactly 1 takes the singular; 0 and -1 take many.
  return GroupDigits(n) + " " + (n == 1 ? one : many);
}

std::string Printable(std::string_view text) {
  std::string out;
  AppendPrintable(out, text, false);
  return out;
}

std::string Quoted(std::string_view name) {
  std::string out = "'";
  // Doubling the backslash keeps a name that holds a backslash and an n apart from one that holds
  // a line feed.
  AppendPrintable(out, name, true);
  return out + "'";
}

}  // namespace tool
