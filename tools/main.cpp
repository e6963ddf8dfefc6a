// intro-tool: deterministic runs, captures and data-file tools around the intro.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "intro_version.h"
#include "lib/command.h"
#include "lib/files/interrupt.h"
#include "lib/files/standard_output.h"
#include "lib/text_format.h"
#include "platform/descriptors.h"

namespace {

void PrintUsage() {
  std::string text =
      "usage: intro-tool COMMAND [ARGS...]\n"
      "       intro-tool help [COMMAND]\n"
      "       intro-tool --version\n"
      "\n"
      "commands:\n";
  auto commands = tool::Commands();
  // The names are C strings, so strcmp is needed here: a plain < would order them by address.
  std::sort(commands.begin(), commands.end(),
            [](const tool::Command& a, const tool::Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& c : commands) {
    // Holds two spaces, a name padded to 12, a space, the summary, the newline and the ending
    // zero. With a name of up to 12 characters that leaves 143 for the summary; snprintf cuts what
    // is longer, newline first.
    char line[160];
    std::snprintf(line, sizeof line, "  %-12s %s\n", c.name, c.summary);
    text += line;
  }
  text +=
      "\n"
      "intro-tool help COMMAND, or intro-tool COMMAND --help, tells more. An option that takes a\n"
      "value takes it as --opt VALUE or as --opt=VALUE.\n"
      "\n"
      "Exit status: 0 when done; 1 on an error, a wrong command line included, told in one line\n"
      "on standard error; trace exits with the exit code of the run. A signal that ends the tool\n"
      "(SIGINT, SIGTERM, SIGHUP as SIGTERM) ends it by that signal, with nothing half-written left.\n";
  tool::WriteOut(text);
}

// For errors that belong to no command; tool::Fail also takes the command's name. Messages can
// quote what was typed, so they go through Printable first. Returns 1 so that callers can return
// the call itself.
int Fail(const std::string& message) {
  std::fprintf(stderr, "intro-tool: %s\n", tool::Printable(message).c_str());
  return 1;
}

// Runs what the command line asks for; the exit code.
int Dispatch(int argc, char** argv) {
  if (argc < 2) return Fail("give a command (intro-tool --help lists them)");
  const std::string name = argv[1];
  // A bare "help" falls through to the general usage below.
  if (name == "help" && argc > 2) {
    if (argc > 3) return tool::Fail("help", "takes one command name (intro-tool --help lists them)");
    const tool::Command* command = tool::FindCommand(argv[2]);
    if (!command) {
      return tool::Fail("help", "unknown command " + tool::Quoted(argv[2]) + " (intro-tool --help lists them)");
    }
    tool::WriteOut(command->usage);
    return 0;
  }
  // Commands come before the tool's own options and get their arguments unread: "trace --help"
  // hands trace the list {"--help"}. With argc 2 the list is empty.
  if (const tool::Command* command = tool::FindCommand(name)) {
    // Whatever a command throws ends it with one line, as its own errors do.
    try {
      return command->main(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::bad_alloc&) {
      return tool::Fail(name, "out of memory");
    } catch (const std::exception& e) {
      return tool::Fail(name, e.what());
    } catch (...) {
      return tool::Fail(name, "an unexpected error");
    }
  }
  const bool help = name == "-h" || name == "--help" || name == "help";
  // "help" with an argument has returned above, so this refuses extras after -h, --help and
  // --version.
  if ((help || name == "--version") && argc > 2) {
    return Fail("unexpected argument " + tool::Quoted(argv[2]) + " after " + name);
  }
  if (help) {
    PrintUsage();
    return 0;
  }
  if (name == "--version") {
    tool::WriteOut("intro-tool " INTRO_VERSION "\n");
    return 0;
  }
  // A lone "-" is too short to count as an option and is reported as an unknown command.
  if (name.size() > 1 && name[0] == '-') {
    return Fail("unknown option " + tool::Quoted(name) + " (intro-tool --help lists the options)");
  }
  return Fail("unknown command " + tool::Quoted(name) + " (intro-tool --help lists them)");
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a file opened as descriptor 1 or 2 would take in what is meant
  // for standard output or error.
  platform::OpenStandardDescriptors();
  tool::HandleInterrupts();
  int code = Dispatch(argc, argv);
  std::string error;
  // Runs whatever Dispatch returned, and a failure here replaces that code with 1, even the exit
  // code of a traced run.
  if (!tool::FinishStandardOutput(error)) {
    // Checks argc before reading argv[1]; an empty name selects the message without a command.
    const std::string command = argc > 1 && tool::FindCommand(argv[1]) ? argv[1] : "";
    if (command.empty()) {
      Fail(error);
    } else {
      tool::Fail(command, error);
    }
    code = 1;
  }
  return code;
}
