// intro-tool: deterministic runs, captures and data-file tools around the intro.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/command.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: intro-tool COMMAND [ARGS...]\n\ncommands:\n");
  auto commands = tool::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const tool::Command& a, const tool::Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& c : commands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
  std::fprintf(out, "\nintro-tool COMMAND --help tells more.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    PrintUsage(stdout);
    return 0;
  }
  for (const auto& c : tool::Commands()) {
    if (name == c.name) {
      std::vector<std::string> args(argv + 2, argv + argc);
      if (tool::WantsHelp(args)) {
        std::fputs(c.usage, stdout);
        return 0;
      }
      return c.main(args);
    }
  }
  std::fprintf(stderr, "intro-tool: unknown command '%s' (intro-tool --help lists them)\n", name.c_str());
  return 2;
}
