// intro-tool storyboard: one sheet of thumbnails of the whole run, each labelled with its time and act.
#include <string>

#include "lib/command.h"
#include "lib/files/data_dir.h"
#include "lib/files/output_file.h"
#include "lib/png/png_io.h"
#include "lib/screen/storyboard.h"
#include "lib/text_format.h"

namespace {

// Lays out the run as one sheet: the library plays it and draws the thumbnails, and the code here
// supplies the interval, the number of columns and the output. Everything typed is checked before
// the data directory is opened, and the output is opened before the run. The finished sheet is
// then encoded, written and committed, and the first step to fail ends the command with its
// message.
constexpr const char* kUsage =
    "usage: intro-tool storyboard OUT.png [--data DIR] [--every S] [--columns N]\n"
    "\n"
    "Plays the intro on the virtual clock as capture does and lays out a thumbnail of the screen\n"
    "every S seconds, each labelled with its time and its act (picture, greetings, finale, or end\n"
    "once the program has ended), on one RGB sheet. OUT may be - for standard output.\n"
    "\n"
    "  --data DIR   read data.000 to data.003 from DIR (default: the current directory)\n"
    "  --every S    seconds between thumbnails, or minutes and seconds (default 2)\n"
    "  --columns N  thumbnails a row (default 8)\n";

int StoryboardMain(const std::vector<std::string>& args) {
  const auto fail = [](const std::string& message) { return tool::Fail("storyboard", message); };
  std::string out;
  std::string dataDir;
  std::string everyText, columnsText;
  tool::CommandLine commandLine("storyboard", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("OUT", out);
  app.add_option("--data", dataDir, "a directory");
  CLI::Option* everyOption = app.add_option("--every", everyText, "a time");
  CLI::Option* columnsOption = app.add_option("--columns", columnsText, "a number");
  if (const auto stop = commandLine.Parse(args)) return *stop;

  // Kept in ticks, the unit ParseTime also returns, so a value from --every replaces it as it is.
  tool::Ticks every = 2 * platform::kTicksPerSecond;
  int columns = 8;
  if (*everyOption) {
    const auto t = tool::ParseTime(everyText);
    // Zero is refused along with text that is no time, since thumbnails 0 seconds apart would
    // never get past the first moment.
    if (!t || *t <= 0) return fail("--every takes seconds above 0 (2, 0.5 or 1:00), not " + tool::Quoted(everyText));
    every = *t;
  }
  // The test is whether the option was given, not whether its text is empty, so an empty --columns
  // value is refused and does not quietly mean 8.
  if (*columnsOption) {
    const std::string& v = columnsText;
    // The digits are added on to this value, so the default has to go first: starting from 8, the
    // text 12 would read as 812.
    columns = 0;
    for (char c : v) columns = (c >= '0' && c <= '9' && columns < 1000) ? columns * 10 + (c - '0') : -1;
    if (v.empty() || columns < 1 || columns > 100) return fail("--columns takes 1 to 100, not " + tool::Quoted(v));
  }
  // Tested apart from the ending, so that a forgotten name is called missing and not a wrong kind
  // of file.
  if (out.empty()) return fail("missing the output name (see intro-tool storyboard --help)");
  // The length check guards substr, which throws when size() - 4 wraps round on a short name.
  if (out != "-" && (out.size() < 4 || out.substr(out.size() - 4) != ".png")) {
    return fail("the output is a PNG file: " + tool::Quoted(out));
  }
  std::string error;
  tool::DataDirectory data;
  if (!data.Open(dataDir, error)) return fail(error);
  // Taken before the run, so that an output that cannot be written fails at once.
  tool::OutputFile output;
  if (!output.Open(out, error)) return fail(error);
  tool::StoryboardOptions options;
  options.dataDir = data.fd();
  options.every = every;
  options.columns = columns;
  const auto sheet = tool::MakeStoryboard(options, error);
  if (!sheet) return fail(error);
  // The aspect of 1:1 marks the sheet's pixels as square, unlike a raw shot, whose aspect depends
  // on the screen it shows.
  const auto png = tool::EncodePng(*sheet, 1, 1, error);
  // The order of the tests is the order of work: nothing is written without an encoded sheet, and
  // nothing is committed after a failed write. Whichever fails, its reason is in error.
  if (!png || !output.Write(*png, error) || !output.Commit(error)) return fail(error);
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kStoryboard, "storyboard", "one sheet of labelled thumbnails of the whole run", kUsage,
                   StoryboardMain);
