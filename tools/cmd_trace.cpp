// intro-tool trace: the whole run on the virtual clock, one event a line.
#include <charconv>
#include <string>

#include "lib/command.h"
#include "lib/files/data_dir.h"
#include "lib/files/standard_output.h"
#include "lib/run/trace.h"
#include "lib/text_format.h"

namespace {

// Turns the command line into TraceOptions and leaves the run to RunTrace, which passes each line
// to a callback that prints it. Faults in the arguments or the data directory end the command
// before the run starts. Once it has started, RunTrace's result is returned unchanged, which is
// how the traced program's exit code becomes the tool's own.
constexpr const char* kUsage =
    "usage: intro-tool trace [--data DIR] [--break-at MS] [--acts]\n"
    "\n"
    "Runs the whole intro on the virtual clock with no display and prints one event a line:\n"
    "  mode HH                      every video mode set\n"
    "  delay N T MS VRAM DAC        every Delay call: its number, the sum of the earlier delays,\n"
    "                               its argument, CRC-32 of display memory and of the DAC\n"
    "  Runtime error ...            the program's own message, where the run ends with one\n"
    "  text CRC ROW COL             when the run ends in text mode: CRC-32 of the text screen's\n"
    "                               characters and colours, and the cursor\n"
    "  row N TEXT                   then the screen's rows as text (UTF-8), down to the last one\n"
    "                               written, without trailing blanks\n"
    "  exit CODE                    the exit code, which is also the tool's\n"
    "\n"
    "  --data DIR     read data.000 to data.003 from DIR (default: the current directory)\n"
    "  --break-at MS  press the break key when the delays reach MS milliseconds\n"
    "  --acts         also print 'act NAME' where each act starts\n";

int TraceMain(const std::vector<std::string>& args) {
  // Declared before the command line because --acts is bound straight to its markActs field, which
  // Parse then fills in; the other options go through text first.
  tool::TraceOptions options;
  std::string dataDir;
  std::string breakAtText;
  tool::CommandLine commandLine("trace", kUsage);
  CLI::App& app = commandLine.app();
  app.add_option("--data", dataDir, "a directory");
  CLI::Option* breakAtOption = app.add_option("--break-at", breakAtText, "a number of milliseconds");
  app.add_flag("--acts", options.markActs);
  if (const auto stop = commandLine.Parse(args)) return *stop;
  // The field is written only when the option is there, so --break-at 0 is a request of its own
  // and not the same as leaving the option out.
  if (*breakAtOption) {
    const std::string& v = breakAtText;
    int64_t ms = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
    // Each test catches something else. The error code covers text with no number at its start and
    // numbers too large for 64 bits; the end pointer covers trailing text, as in 250ms, where
    // parsing stops at the m with 250 read; the last covers -5, which parses well but is no time
    // to break at.
    if (ec != std::errc() || end != v.data() + v.size() || ms < 0) {
      return tool::Fail("trace", "--break-at takes a whole number of milliseconds, not " + tool::Quoted(v));
    }
    options.breakAtMs = ms;
  }
  std::string error;
  tool::DataDirectory data;
  if (!data.Open(dataDir, error)) return tool::Fail("trace", error);
  // The directory is opened here and its descriptor used during the run, so data has to live until
  // RunTrace returns.
  options.dataDir = data.fd();
  // Every line is checked with the rest of standard output once the command is done (main).
  return tool::RunTrace(options, [](std::string_view line) { tool::WriteOut(line); });
}

}  // namespace

INTRO_TOOL_COMMAND(kTrace, "trace", "print every mode set and delay of a virtual-clock run", kUsage, TraceMain);
