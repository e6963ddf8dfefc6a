// intro-tool: deterministic runs, captures and data-file tools around the intro.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "intro_version.h"
#include "lib/command.h"

namespace {

void PrintUsage() {
  std::printf(
      "usage: intro-tool COMMAND [ARGS...]\n"
      "       intro-tool help [COMMAND]\n"
      "       intro-tool --version\n"
      "\n"
      "commands:\n");
  auto commands = tool::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const tool::Command& a, const tool::Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& c : commands) std::printf("  %-12s %s\n", c.name, c.summary);
  std::printf(
      "\n"
      "intro-tool help COMMAND, or intro-tool COMMAND --help, tells more. An option that takes a\n"
      "value takes it as --opt VALUE or as --opt=VALUE.\n"
      "\n"
      "Exit status: 0 when done; 1 on an error, a wrong command line included, told in one line\n"
      "on standard error; trace exits with the exit code of the run.\n");
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "intro-tool: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("give a command (intro-tool --help lists them)");
  const std::string name = argv[1];
  if (name == "help" && argc > 2) {
    if (argc > 3) return tool::Fail("help", "takes one command name (intro-tool --help lists them)");
    const tool::Command* command = tool::FindCommand(argv[2]);
    if (!command) {
      return tool::Fail("help", "unknown command '" + std::string(argv[2]) + "' (intro-tool --help lists them)");
    }
    std::fputs(command->usage, stdout);
    return 0;
  }
  if (const tool::Command* command = tool::FindCommand(name)) {
    return command->main(std::vector<std::string>(argv + 2, argv + argc));
  }
  const bool help = name == "-h" || name == "--help" || name == "help";
  if ((help || name == "--version") && argc > 2) {
    return Fail("unexpected argument '" + std::string(argv[2]) + "' after " + name);
  }
  if (help) {
    PrintUsage();
    return 0;
  }
  if (name == "--version") {
    std::puts("intro-tool " INTRO_VERSION);
    return 0;
  }
  if (name.size() > 1 && name[0] == '-') {
    return Fail("unknown option '" + name + "' (intro-tool --help lists the options)");
  }
  return Fail("unknown command '" + name + "' (intro-tool --help lists them)");
}
