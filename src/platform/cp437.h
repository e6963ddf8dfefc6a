// Code page 437, the character set of the text screen, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Called by the terminal and the capture's text renderer for each character cell.
char32_t Cp437ToUnicode(uint8_t ch);
std::string Cp437ToUtf8(uint8_t ch);
// Called by the terminal where its character set lacks a character: the printable ASCII
// character that looks most like it (a letter without its accent, a box's corner as "+").
char Cp437ToAscii(uint8_t ch);

}  // namespace platform
