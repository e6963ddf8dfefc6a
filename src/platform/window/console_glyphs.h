// The text screen's console font, built into the program for the window's closing screen.
#pragma once

#include "platform/text_screen.h"

namespace platform {

// The VGA console font that the captures and the web page use, in code page 437 order, as
// console-font-table wrote it at build time (console_glyphs.cpp in the build tree).
extern const ConsoleGlyphs kConsoleGlyphs;

}  // namespace platform
