// The tools' standard output, every write to it checked, as the coreutils check theirs.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// Writes text to standard output. A failure (a full disk, a closed pipe where SIGPIPE is
// ignored) is kept, and FinishStandardOutput reports it.
void WriteOut(std::string_view text);

// Called once the command is done: flushes standard output and closes it. False, with what
// went wrong in error, when any write to it failed.
bool FinishStandardOutput(std::string& error);

}  // namespace tool
