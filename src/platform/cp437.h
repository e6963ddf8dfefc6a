// Code page 437, the character set of the text screen, as Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Called by the terminal and the capture's text renderer for each character cell.
char32_t Cp437ToUnicode(uint8_t ch);
std::string Cp437ToUtf8(uint8_t ch);
// Called by the terminal where its character set lacks a character: the printable ASCII
// character that looks most like it (a letter without its accent, a box's corner as "+").
char Cp437ToAscii(uint8_t ch);
// Called by the host for a message it was given to show in the console font: UTF-8 text as
// code page 437, each character the code page lacks (or a byte that is not UTF-8) as "?", each
// line break as the console's CR LF, other control characters as spaces.
std::string Utf8ToCp437(std::string_view text);

}  // namespace platform
