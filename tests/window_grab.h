// window-probe's checks of a grab of the intro's window (a PNG), each a command's whole work: 0 when the
// grab is what it should be, else 1 with a line on standard error.
#pragma once

#include <string>

#include "platform/sharp_scaler.h"

namespace grab {

// The line on standard error, "window-probe: " first; returns 1.
int Fail(const std::string& message);

// The window test's picture in the DAC of phase (0 or 1), fitted and scaled as mode says.
int CheckMain(const char* path, int phase, platform::ScaleMode mode);
// The text screen at whole multiples (kInteger) or cell by cell (kSharp) against a raw shot,
// the cursor's cell at cursorRow, cursorCol aside.
int TextMain(const char* grabPath, const char* shotPath, int cursorRow, int cursorCol, platform::ScaleMode mode);
// A black picture under the console's rows against the text of textPath, dot by dot.
int MessageMain(const char* grabPath, const char* textPath);
// A grab at whole multiples against a raw shot, but for the top text row (whole: that too) and
// the text screen's cursor at cursorRow, cursorCol (-1: none).
int SameMain(const char* grabPath, const char* shotPath, int cursorRow, int cursorCol, bool whole = false);

}  // namespace grab
