// Hidden folders beside an output, where its pieces are made before the output takes its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tool {

// Creates the folder ".NAME.TAG.XXXXXX" in target's folder and returns its path; nothing, and
// the errno, if it cannot be made. (A hidden file beside an output is an OutputFile's.)
std::optional<std::string> CreateFolderBeside(const std::string& target, std::string_view tag, int& why);

}  // namespace tool
