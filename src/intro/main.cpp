// The intro program: no input and no arguments but --help and --version; plays the timeline and exits.
#include <cstdio>
#include <cstring>

#include "intro/acts.h"
#include "intro_version.h"
#include "platform/app/app.h"

namespace {

constexpr const char* kUsage =
    "usage: intro [--help | --version]\n"
    "\n"
    "Plays the intro from the data files in the current directory, data.000 (the palette) and\n"
    "data.001 to data.003 (the pictures), and exits. It takes no other arguments.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

// Exit status for a wrong command line, as sysexits.h calls it; the run's own codes stay apart.
constexpr int kUsageError = 64;

int AnswerArguments(int argc, char** argv) {
  const char* first = argv[1];
  if (argc == 2 && (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(first, "--version") == 0) {
    std::puts("intro " INTRO_VERSION);
    return 0;
  }
  const bool known =
      std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "--version") == 0;
  std::fprintf(stderr, "intro: unexpected argument '%s'; intro takes no arguments but --help or --version\n",
               known ? argv[2] : first);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing at all happens before the run when there are no arguments, as the original did.
  if (argc > 1) return AnswerArguments(argc, argv);
  return platform::RunIntroApplication(&IntroMain);
}
