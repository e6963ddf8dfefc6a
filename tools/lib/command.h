// The subcommands of intro-tool: each registers a name, a one-line summary and its main.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool {

// A subcommand's main: args excludes the tool and subcommand names. Returns the exit code.
using CommandMain = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* summary;
  const char* usage;  // the full --help text
  CommandMain main;
};

// Called from a static initialiser in each cmd_*.cpp.
bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// The tools' one error path: "intro-tool NAME: message" on standard error; returns 1.
int Fail(std::string_view command, std::string_view message);

// True when args holds -h or --help (the caller prints its usage and exits 0).
bool WantsHelp(const std::vector<std::string>& args);

// For commands of the form "NAME IN OUT [--palette FILE]": splits args into the two file names
// and the palette's name (empty when not given). Returns an error message, or an empty string.
std::string ParseTwoFilesAndPalette(const std::vector<std::string>& args, std::string_view command,
                                    std::string_view whatIn, std::string_view whatOut, std::string& in,
                                    std::string& out, std::string& palette);

}  // namespace tool

#define INTRO_TOOL_COMMAND(var, ...) \
  [[maybe_unused]] static const bool var = ::tool::RegisterCommand(::tool::Command{__VA_ARGS__})
