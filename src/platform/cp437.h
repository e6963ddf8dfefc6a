// Code page 437, the character set of the text screen, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Called by the terminal and the capture's text renderer for each character cell.
char32_t Cp437ToUnicode(uint8_t ch);
std::string Cp437ToUtf8(uint8_t ch);

}  // namespace platform
