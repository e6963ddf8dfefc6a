// intro-tool mkdata: writes the default data set, data.000 to data.003, into a directory.
#include <string>

#include "lib/command.h"
#include "lib/data/data_set.h"
#include "lib/text_format.h"

namespace {

// Takes one directory name and hands it with the force flag to the library's data set writer. The
// checks made here concern the name alone; the writer answers with an error text, which is empty
// on success and otherwise becomes the command's failure message.
constexpr const char* kUsage =
    "usage: intro-tool mkdata DIR [--force]\n"
    "\n"
    "Writes the default data set into DIR, creating it if missing:\n"
    "  data.000   the palette, 768 bytes of levels 0 to 63\n"
    "  data.001   the title picture, shown through that palette\n"
    "  data.002   the waving figure, lit part by part through grey ramps\n"
    "  data.003   the skull whose eyes turn red, and the streaks of the melt\n"
    "The files are made by our own code and come out byte for byte the same on every run.\n"
    "Data files already in DIR that differ from these are yours: mkdata stops rather than\n"
    "replace them, unless told to.\n"
    "\n"
    "  --force   replace data files of DIR that differ from the default set\n";

int MkdataMain(const std::vector<std::string>& args) {
  std::vector<std::string> dirs;
  bool force = false;
  tool::CommandLine commandLine("mkdata", kUsage);
  commandLine.app().add_flag("--force", force);
  commandLine.TakeArguments(dirs);
  if (const auto stop = commandLine.Parse(args)) return *stop;
  // Extra names are refused, not ignored: an unquoted path such as My Data arrives as two
  // arguments and stops here, instead of writing a data set into My.
  if (dirs.size() > 1) {
    return tool::Fail("mkdata",
                      "expects one directory, not also " + tool::Quoted(dirs[1]) + " (see intro-tool mkdata --help)");
  }
  // The order matters, since dirs[0] exists only when the list is not empty. An empty name, as an
  // unset shell variable in quotes gives, counts as none.
  if (dirs.empty() || dirs[0].empty()) {
    return tool::Fail("mkdata", "expects one directory (see intro-tool mkdata --help)");
  }
  const std::string error = tool::WriteDataSet(dirs[0], force);
  if (!error.empty()) return tool::Fail("mkdata", error);
  return 0;
}

}  // namespace

INTRO_TOOL_COMMAND(kMkdata, "mkdata", "write the default data set (palette and three pictures)", kUsage, MkdataMain);
