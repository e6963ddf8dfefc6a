// Hidden names beside an output, where it is made before it takes its own name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tool {

// Creates ".NAME.XXXXXX" in target's folder, empty, with the permissions a new file of the
// user's gets (0666 less the umask), and returns its path. Beside the target, the rename that
// completes the output stays on one file system. Nothing, and error, if it cannot be made.
std::optional<std::string> CreateFileBeside(const std::string& target, std::string& error);

// Creates the folder ".NAME.TAG.XXXXXX" in target's folder and returns its path; nothing, and
// error, if it cannot be made.
std::optional<std::string> CreateFolderBeside(const std::string& target, std::string_view tag, std::string& error);

}  // namespace tool
