// The subcommand registry and the tools' error line.
#include "command.h"

#include <cstdio>
#include <string>

namespace tool {
namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Command>& Commands() { return Registry(); }

int Fail(std::string_view command, std::string_view message) {
  std::fprintf(stderr, "intro-tool %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(message.size()), message.data());
  return 1;
}

bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") return true;
  }
  return false;
}

std::string ParseTwoFilesAndPalette(const std::vector<std::string>& args, std::string_view command,
                                    std::string_view whatIn, std::string_view whatOut, std::string& in,
                                    std::string& out, std::string& palette) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--palette" && i + 1 < args.size()) {
      palette = args[++i];
    } else if (a == "--palette") {
      return "--palette needs a file name";
    } else if (a.starts_with("--")) {
      return "unknown option '" + a + "' (see intro-tool " + std::string(command) + " --help)";
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    return "give " + std::string(whatIn) + " and " + std::string(whatOut) + " (see intro-tool " + std::string(command) +
           " --help)";
  }
  in = positional[0];
  out = positional[1];
  return {};
}

}  // namespace tool
