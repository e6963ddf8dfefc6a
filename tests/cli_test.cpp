// The command lines of intro-tool and intro: both ways of giving a value, the one-line errors, help,
// --version, and the commands that read data run in the data directory without --data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "intro_version.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// What a run leaves: its exit code, its standard output and error together, and the files it
// wrote into {out}.
struct Outcome {
  int code = -1;
  std::string output;
  std::map<std::string, std::string> files;
  bool operator==(const Outcome&) const = default;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Quoted(const fs::path& path) { return std::string("'").append(path.string()) + "'"; }

// Runs intro-tool with args in the directory cwd; {out} in args names a fresh directory and {data}
// the build's data set.
Outcome Tool(const std::string& args, const fs::path& cwd) {
  const test::ScratchDir out;
  const std::string line = Replace(Replace(args, "{out}", Quoted(out.path())), "{data}", Quoted(INTRO_DATA_DIR));
  Outcome outcome;
  // In a subshell, so that a redirection in args is the tool's own.
  outcome.code = test::Shell("(cd " + Quoted(cwd) + " && " + INTRO_TOOL_PATH + " " + line + ")", &outcome.output);
  for (const auto& entry : fs::directory_iterator(out.path())) {
    std::ifstream in(entry.path(), std::ios::binary);
    outcome.files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return outcome;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The command names as intro-tool help lists them: the indented lines under "commands:".
std::vector<std::string> CommandNames() {
  std::string list;
  test::Shell(std::string(INTRO_TOOL_PATH) + " help", &list);
  std::vector<std::string> names;
  std::istringstream lines(list.substr(list.find("commands:\n") + 10));
  for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

TEST(ToolCommandLine, AnOptionTakesItsValueAfterASpaceOrAnEqualsSign) {
  const test::ScratchDir cwd;
  const std::string picture = Quoted(fs::path(INTRO_DATA_DIR) / "data.001");
  const std::string palette = Quoted(fs::path(INTRO_DATA_DIR) / "data.000");
  // Each command runs without the option, with "--opt value" and with "--opt=value" ({=}):
  // the last two must agree, and differ from the first, or the value went unread.
  const struct {
    std::string command;
    std::string option;
  } cases[] = {
      {"trace", "--data{=}{data}"},
      {"decode " + picture + " {out}/p.png", "--palette{=}" + palette},
      {"glyphs", "--png{=}{out}/glyphs.png"},
      {"shot 5 {out}/s.png", "--data{=}{data}"},
      {"storyboard {out}/s.png --data {data} --every 20", "--columns{=}2"},
      {"capture {out}/f%05d.png --raw --from 1 --to 1.1 --data {data}", "--fps{=}20"},
      {"capture {out}/f%05d.png --raw --to 1.1 --data {data}", "--from{=}1"},
  };
  for (const auto& c : cases) {
    const Outcome without = Tool(c.command, cwd.path());
    const Outcome spaced = Tool(c.command + " " + Replace(c.option, "{=}", " "), cwd.path());
    const Outcome joined = Tool(c.command + " " + Replace(c.option, "{=}", "="), cwd.path());
    EXPECT_EQ(spaced.code, 0) << c.command << " " << c.option << "\n" << spaced.output;
    EXPECT_TRUE(spaced == joined) << c.command << " " << c.option << "\n" << joined.output;
    EXPECT_FALSE(spaced == without) << c.command << " " << c.option;
  }
}

TEST(ToolCommandLine, EachMistakeIsOneLineThatNamesIt) {
  const test::ScratchDir cwd;
  const struct {
    std::string args;
    std::string line;
  } cases[] = {
      {"capture x.mp4 --bogus", "intro-tool capture: unknown option '--bogus' (see intro-tool capture --help)"},
      {"capture x.mp4 --bogus=1 2", "intro-tool capture: unknown option '--bogus' (see intro-tool capture --help)"},
      {"storyboard s.png -x", "intro-tool storyboard: unknown option '-x' (see intro-tool storyboard --help)"},
      {"inspect --bogus data.000", "intro-tool inspect: unknown option '--bogus' (see intro-tool inspect --help)"},
      {"capture x.mp4 --fps", "intro-tool capture: --fps needs a rate (see intro-tool capture --help)"},
      {"capture x.mp4 --to=", "intro-tool capture: --to needs a time (see intro-tool capture --help)"},
      {"shot 1 s.png --data", "intro-tool shot: --data needs a directory (see intro-tool shot --help)"},
      {"decode a b.png --palette", "intro-tool decode: --palette needs a file name (see intro-tool decode --help)"},
      {"shot 1 s.png --raw=yes", "intro-tool shot: --raw takes no value (see intro-tool shot --help)"},
      {"trace --acts=1", "intro-tool trace: --acts takes no value (see intro-tool trace --help)"},
      {"capture", "intro-tool capture: missing the output name (see intro-tool capture --help)"},
      {"shot 1", "intro-tool shot: give a time and an output file (see intro-tool shot --help)"},
      {"encode in.png", "intro-tool encode: give an input PNG and an output file (see intro-tool encode --help)"},
      {"mkdata", "intro-tool mkdata: expects one directory (see intro-tool mkdata --help)"},
      {"inspect --palette", "intro-tool inspect: give one or more files (see intro-tool inspect --help)"},
      {"capture a.mkv b.mkv", "intro-tool capture: unexpected argument 'b.mkv' (see intro-tool capture --help)"},
      {"shot 1 a.png b.png", "intro-tool shot: unexpected argument 'b.png' (see intro-tool shot --help)"},
      {"decode a b.png c", "intro-tool decode: unexpected argument 'c' (see intro-tool decode --help)"},
      {"trace stray", "intro-tool trace: unexpected argument 'stray' (see intro-tool trace --help)"},
      {"mkdata a b", "intro-tool mkdata: expects one directory, not also 'b' (see intro-tool mkdata --help)"},
      // The value checks of each command still read values given with "=".
      {"capture x.mkv --fps=x",
       "intro-tool capture: --fps takes a rate above 0 such as 30, 60000/1001 or 29.97, not 'x'"},
      {"storyboard s.png --columns=0", "intro-tool storyboard: --columns takes 1 to 100, not '0'"},
      {"help nosuch", "intro-tool help: unknown command 'nosuch' (intro-tool --help lists them)"},
      {"help shot trace", "intro-tool help: takes one command name (intro-tool --help lists them)"},
      {"nosuch", "intro-tool: unknown command 'nosuch' (intro-tool --help lists them)"},
      {"--bogus", "intro-tool: unknown option '--bogus' (intro-tool --help lists the options)"},
      {"", "intro-tool: give a command (intro-tool --help lists them)"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Tool(c.args, cwd.path());
    EXPECT_EQ(outcome.code, 1) << c.args;
    EXPECT_EQ(outcome.output, c.line + "\n") << c.args;
  }
  EXPECT_TRUE(fs::is_empty(cwd.path())) << "a wrong command line writes nothing";
}

TEST(ToolCommandLine, HelpForACommandIsItsOwnHelpText) {
  const test::ScratchDir cwd;
  const Outcome list = Tool("help", cwd.path());
  EXPECT_EQ(list.code, 0);
  EXPECT_TRUE(list == Tool("--help", cwd.path()));
  EXPECT_TRUE(list == Tool("-h", cwd.path()));
  const std::vector<std::string> names = CommandNames();
  ASSERT_NE(std::find(names.begin(), names.end(), "capture"), names.end()) << list.output;
  for (const auto& name : names) {
    // Standard output alone: help is not an error.
    const Outcome help = Tool("help " + name + " 2>/dev/null", cwd.path());
    EXPECT_EQ(help.code, 0) << name;
    EXPECT_TRUE(help.output.starts_with("usage: intro-tool " + name + " ")) << help.output;
    EXPECT_TRUE(help == Tool(name + " --help 2>/dev/null", cwd.path())) << name;
    // Help wins over the rest of the line, as it always did.
    EXPECT_TRUE(help == Tool(name + " -h --bogus extra 2>/dev/null", cwd.path())) << name;
  }
}

TEST(ToolCommandLine, BothProgramsTellTheirVersion) {
  const struct {
    std::string command;
    int code;
    std::string out;  // standard output
    int errLines;     // lines on standard error
  } cases[] = {
      {std::string(INTRO_TOOL_PATH) + " --version", 0, "intro-tool " INTRO_VERSION "\n", 0},
      {std::string(INTRO_PATH) + " --version", 0, "intro " INTRO_VERSION "\n", 0},
      {std::string(INTRO_PATH) + " --bogus", 64, "", 1},
      {std::string(INTRO_PATH) + " data.000", 64, "", 1},
      {std::string(INTRO_PATH) + " --version --bogus", 64, "", 1},
      // The host options: how it is shown, checked before anything plays.
      {std::string(INTRO_PATH) + " --scale=integer --window 640x480 --fullscreen --version", 0,
       "intro " INTRO_VERSION "\n", 0},
      {std::string(INTRO_PATH) + " --scale fancy", 64, "", 1},
      {std::string(INTRO_PATH) + " --scale", 64, "", 1},
      {std::string(INTRO_PATH) + " --window 100x100", 64, "", 1},
      {std::string(INTRO_PATH) + " --window=1280", 64, "", 1},
      {std::string(INTRO_PATH) + " --fullscreen=yes", 64, "", 1},
      {std::string(INTRO_PATH) + " --help --bogus", 64, "", 1},
  };
  for (const auto& c : cases) {
    std::string out;
    std::string err;
    EXPECT_EQ(test::Shell("(" + c.command + " 2>/dev/null)", &out), c.code) << c.command;
    EXPECT_EQ(test::Shell("(" + c.command + " 2>&1 >/dev/null)", &err), c.code) << c.command;
    EXPECT_EQ(out, c.out) << c.command;
    EXPECT_EQ(Lines(err), c.errLines) << c.command << "\n" << err;
  }
  // A control byte in an argument reaches the message escaped, never the terminal as it is.
  const std::string intro = INTRO_PATH;
  std::string escaped;
  EXPECT_EQ(test::Shell("(" + intro + " \"$(printf 'x\\033[31m')\" 2>&1 >/dev/null)", &escaped), 64);
  EXPECT_EQ(escaped.find('\x1b'), std::string::npos) << escaped;
  EXPECT_NE(escaped.find("'x\\x1B[31m'"), std::string::npos) << escaped;
  std::string help;
  EXPECT_EQ(test::Shell("(" + intro + " --help 2>/dev/null)", &help), 0);
  EXPECT_TRUE(help.starts_with("usage: intro ")) << help;
  EXPECT_NE(help.find("current directory"), std::string::npos) << help;
}

TEST(ToolCommandLine, CommandsReadTheDataInTheCurrentDirectoryWithoutData) {
  const test::ScratchDir data;
  for (const auto& file : fs::directory_iterator(INTRO_DATA_DIR)) fs::copy(file.path(), data.path());
  const test::ScratchDir empty;
  const std::string commands[] = {
      "trace --acts",
      "shot 5 {out}/s.png",
      "storyboard {out}/s.png --every 20",
      "capture {out}/f%05d.png --raw --from 1 --to 1.1",
  };
  for (const auto& command : commands) {
    const Outcome here = Tool(command, data.path());
    EXPECT_EQ(here.code, 0) << command << "\n" << here.output;
    // The same run as one given the data directory, and not one without data files.
    EXPECT_EQ(here.files.empty(), command.find("{out}") == std::string::npos) << command;
    EXPECT_TRUE(here == Tool(command + " --data {data}", empty.path())) << command << "\n" << here.output;
    EXPECT_FALSE(here == Tool(command, empty.path())) << command;
  }
  const Outcome trace = Tool("trace", data.path());
  EXPECT_TRUE(trace.output.ends_with("\nexit 0\n")) << trace.output;
}

}  // namespace
