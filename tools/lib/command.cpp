// The subcommand registry, the tools' error line and the command lines of the subcommands.
#include "lib/command.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "lib/files/standard_output.h"
#include "lib/text_format.h"

namespace tool {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// "--fps" of "--fps=30".
std::string OptionName(const std::string& word) { return word.substr(0, word.find('=')); }

// As CLI11 tells options from other words: "-5" and "-" are values or positional arguments.
bool LooksLikeOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

}  // namespace

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Command>& Commands() { return Registry(); }

const Command* FindCommand(std::string_view name) {
  const auto& commands = Registry();
  const auto it = std::find_if(commands.begin(), commands.end(), [name](const Command& c) { return name == c.name; });
  return it == commands.end() ? nullptr : &*it;
}

int Fail(std::string_view command, std::string_view message) {
  const std::string line = "intro-tool " + Printable(command) + ": " + Printable(message) + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}

void Note(std::string_view command, std::string_view message) {
  const std::string line = "intro-tool " + Printable(command) + ": note: " + Printable(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

CommandLine::CommandLine(std::string_view command, const char* usage)
    : command_(command), usage_(usage), app_("", std::string(command)) {
  // Before any option exists, so that all of them, the help flag too, get these.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();
  app_.set_help_flag("-h,--help");
}

void CommandLine::TakeArguments(std::vector<std::string>& arguments) {
  arguments_ = &arguments;
  app_.allow_extras();
}

std::optional<int> CommandLine::Parse(const std::vector<std::string>& args) {
  const auto mark = arguments_ ? PositionalMark(args) : args.end();
  const std::vector<std::string> words(args.begin(), mark);
  try {
    // CLI11 takes the words last first.
    app_.parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const CLI::CallForHelp&) {
    WriteOut(usage_);
    return 0;
  } catch (const CLI::ParseError& error) {
    return Fail(Problem(error, words));
  }
  if (arguments_) {
    for (const auto& word : app_.remaining()) {
      if (LooksLikeOption(word)) return Fail(UnknownOption(word));
      arguments_->push_back(word);
    }
    if (mark != args.end()) arguments_->insert(arguments_->end(), mark + 1, args.end());
  }
  return std::nullopt;
}

std::vector<std::string>::const_iterator CommandLine::PositionalMark(const std::vector<std::string>& args) const {
  // As CLI11 reads the line: the word after an option that needs a value is that value, even "--".
  auto word = args.begin();
  while (word != args.end() && *word != "--") {
    const CLI::Option* option =
        LooksLikeOption(*word) && word->find('=') == std::string::npos ? app_.get_option_no_throw(*word) : nullptr;
    if (option && option->get_items_expected_min() > 0 && word + 1 != args.end()) ++word;
    ++word;
  }
  return word;
}

int CommandLine::Fail(const std::string& problem) const {
  return tool::Fail(command_, problem + " (see intro-tool " + command_ + " --help)");
}

std::string CommandLine::UnknownOption(const std::string& word) const {
  return "unknown option " + Quoted(OptionName(word));
}

std::string CommandLine::Problem(const CLI::ParseError& error, const std::vector<std::string>& args) const {
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    const std::vector<std::string> extras = app_.remaining();
    // An unknown option first: the words after it are most likely its value.
    for (const auto& word : extras) {
      if (LooksLikeOption(word)) return UnknownOption(word);
    }
    if (!extras.empty()) return "unexpected argument " + Quoted(extras.front());
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    // CLI11 gives an option the word after it whatever it is, so a value is only missing at the
    // end of the line; the other mismatch it knows is a flag given a value.
    if (!args.empty() && LooksLikeOption(args.back())) {
      const CLI::Option* option = app_.get_option_no_throw(OptionName(args.back()));
      if (option && option->get_items_expected_min() > 0) {
        const std::string& what = option->get_description();
        return OptionName(args.back()) + " needs " + (what.empty() ? "a value" : what);
      }
    }
    for (const auto& word : args) {
      if (word == "--") break;
      if (!word.starts_with("--") || word.find('=') == std::string::npos) continue;
      const CLI::Option* option = app_.get_option_no_throw(OptionName(word));
      if (option && option->get_items_expected_max() == 0) return OptionName(word) + " takes no value";
    }
  }
  // Anything else in CLI11's own words, kept to one line.
  std::string message = error.what();
  std::replace(message.begin(), message.end(), '\n', ' ');
  return message;
}

}  // namespace tool
