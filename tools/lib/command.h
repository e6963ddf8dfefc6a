// The subcommands of intro-tool: each registers a name, a one-line summary, its help text and its
// main, and reads its command line through CommandLine.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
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
// The registered command of that name, or null.
const Command* FindCommand(std::string_view name);

// The tools' one error path: "intro-tool NAME: message" on standard error; returns 1. Names
// in the message are meant to be Quoted (text_format.h); whatever else would reach the
// terminal as a control (a name that was not) is escaped here all the same.
int Fail(std::string_view command, std::string_view message);

// A note beside a result, "intro-tool NAME: note: message", escaped as Fail escapes.
void Note(std::string_view command, std::string_view message);

// A subcommand's command line, read by CLI11. The command declares its positional arguments and
// options on app(), bound to strings and its flags to bools (a list of names goes to
// TakeArguments), calls Parse, then checks the values itself, so that every message about a value
// stays the command's own.
//
// An option that takes a value is declared with the words for that value as its description
// ("a directory"): they make the error for a missing value, "--data needs a directory". Every
// option takes --opt VALUE and --opt=VALUE; given twice, the last one counts, as it always did.
class CommandLine {
 public:
  CommandLine(std::string_view command, const char* usage);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  CLI::App& app() { return app_; }

  // For a command that takes a list of names: every positional argument, as given, in order.
  // CLI11 would take a name such as "[a,b]" for a list of its own when the list is bound to it.
  void TakeArguments(std::vector<std::string>& arguments);

  // Reads args. Returns the exit code when the command stops here: 0 after writing the usage
  // text to standard output for -h or --help, 1 after the one error line for what CLI11 cannot
  // place (an unknown option, a missing value, a value to a flag, an argument too many).
  // Returns nothing when the command goes on.
  std::optional<int> Parse(const std::vector<std::string>& args);

 private:
  std::string Problem(const CLI::ParseError& error, const std::vector<std::string>& args) const;
  std::string UnknownOption(const std::string& word) const;
  // The first "--" in args that ends the options, or the end: after it every word is an argument,
  // which CLI11 is not given when the command takes its arguments itself.
  std::vector<std::string>::const_iterator PositionalMark(const std::vector<std::string>& args) const;
  int Fail(const std::string& problem) const;

  std::string command_;
  const char* usage_;
  std::vector<std::string>* arguments_ = nullptr;
  CLI::App app_;
};

}  // namespace tool

#define INTRO_TOOL_COMMAND(var, ...) \
  [[maybe_unused]] static const bool var = ::tool::RegisterCommand(::tool::Command{__VA_ARGS__})
