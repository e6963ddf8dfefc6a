// intro-virtual: the intro's own application code under test timing, for the script tests.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "intro/acts.h"
#include "platform/app/app.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "window_pattern.h"

namespace {

// Goes to stderr on --help, with exit status 0. The options and their values are matched by hand
// in main, so a change there needs one here.
constexpr const char* kUsage =
    "usage: intro-virtual [--virtual | --speed N] [--no-window] [--window-size WxH]\n"
    "                     [--scaling renderer|software] [--scale WAY] [--fullscreen]\n"
    "                     [--data DIR] [--lead-in MS]\n"
    "                     [--entry intro|pattern|text] [--hold MS] [--message TEXT]\n"
    "\n"
    "Runs the intro as `intro` does (window, terminal, signals), but on test timing:\n"
    "  --virtual          no waiting at all\n"
    "  --speed N          the real clock N times faster\n"
    "  --no-window        do not try for a window\n"
    "  --window-size WxH  the window's first size instead of one that fits the desktop\n"
    "  --scaling WAY      scale the window's picture with the renderer or in software, not\n"
    "                     whichever suits the machine\n"
    "  --scale WAY        sharp, integer or nearest, as intro --scale\n"
    "  --fullscreen       start in fullscreen, as intro --fullscreen\n"
    "  --data DIR         run in DIR, where the data files are\n"
    "  --lead-in MS       wait MS milliseconds of timeline time before the entry\n"
    "  --entry pattern    instead of the intro: the window test's picture for --hold MS, then\n"
    "                     the same picture through a second DAC for a minute\n"
    "  --entry text       instead of the intro: one yellow line on the text screen, held --hold MS\n"
    "  --message TEXT     show TEXT instead of playing, as intro --message\n";

// These three are globals because the entry is a plain function without arguments: main fills them
// in before the application starts, and Entry and the functions it calls read them.
uint16_t leadInMs = 0;
uint16_t holdMs = 4000;
// Without --entry the real intro runs.
void (*chosenEntry)() = &IntroMain;

// The index is written once, as the DAC moves on by itself after each red, green and blue triple:
// 256 entries take 768 data writes in exactly that order.
void SetPatternDac(int phase) {
  PortOut(kDacWriteIndexPort, 0);
  for (int i = 0; i < 256; ++i) {
    const pattern::Levels levels = pattern::LevelsOf(static_cast<uint8_t>(i), phase);
    PortOut(kDacDataPort, levels.r);
    PortOut(kDacDataPort, levels.g);
    PortOut(kDacDataPort, levels.b);
  }
}

// The pixels are drawn once. The second stage rewrites only the DAC, so any change on the screen
// after the hold comes from the colours alone.
void PatternEntry() {
  SetVideoMode(vga::kModeGraphics);
  SetPatternDac(0);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) VideoMemory[y * kScreenWidth + x] = pattern::IndexAt(x, y);
  }
  Delay(holdMs);
  SetPatternDac(1);
  Delay(60000);
  SetVideoMode(vga::kModeText);
  Halt(0);
}

// Mode and colour are set before the line is written, and the program ends straight after the
// hold, with no second stage.
void TextEntry() {
  SetVideoMode(vga::kModeText);
  TextColor(14);
  WriteLine("held in yellow");
  Delay(holdMs);
  Halt(0);
}

// This is what the application is given to run, so the lead-in comes before whichever entry was
// chosen.
void Entry() {
  Delay(leadInMs);
  chosenEntry();
}

// Returns the exit status 2, so that main can report an error and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "intro-virtual: %s\n", message.c_str());
  return 2;
}

// The whole text has to be the number: 12x, an empty text and a leading plus or space all fail. A
// number out of range, such as 70000 against a limit of 65535, is still stored in value, so
// callers must go by the result.
bool ParseNumber(std::string_view text, int& value, int low, int high) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

// Options apply from left to right, so a later one overrides an earlier one of its kind; --speed
// after --virtual gives the fast clock. The first error ends the program before anything is
// started.
int main(int argc, char** argv) {
  platform::AppOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // An option that needs a value but comes last matches no branch below and ends up as an
    // unexpected argument.
    const bool hasValue = i + 1 < argc;
    int number = 0;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stderr);
      return 0;
    } else if (a == "--virtual") {
      options.timing = platform::AppOptions::Timing::kVirtual;
    } else if (a == "--speed" && hasValue) {
      if (!ParseNumber(argv[++i], options.speed, 1, 100000)) return Fail("--speed takes a whole number from 1 up");
      options.timing = platform::AppOptions::Timing::kFast;
    } else if (a == "--no-window") {
      options.window = false;
    } else if (a == "--window-size" && hasValue) {
      const std::string_view size = argv[++i];
      const auto x = size.find('x');
      // The split is at the first x: 800x600 gives 800 and 600, while 800x600x2 fails because
      // 600x2 is no number. The test for a missing x must come first, as the substr calls rely on
      // its position.
      if (x == std::string_view::npos || !ParseNumber(size.substr(0, x), options.view.width, 1, 16384) ||
          !ParseNumber(size.substr(x + 1), options.view.height, 1, 16384)) {
        return Fail("--window-size takes WIDTHxHEIGHT in pixels, not '" + std::string(size) + "'");
      }
    } else if (a == "--scaling" && hasValue) {
      const std::string_view way = argv[++i];
      if (way == "renderer") {
        options.view.scaling = platform::WindowScaling::kRenderer;
      } else if (way == "software") {
        options.view.scaling = platform::WindowScaling::kSoftware;
      } else {
        return Fail("--scaling is renderer or software, not '" + std::string(way) + "'");
      }
    } else if (a == "--scale" && hasValue) {
      const std::string_view way = argv[++i];
      if (way == "sharp") {
        options.view.scale = platform::ScaleMode::kSharp;
      } else if (way == "integer") {
        options.view.scale = platform::ScaleMode::kInteger;
      } else if (way == "nearest") {
        options.view.scale = platform::ScaleMode::kNearest;
      } else {
        return Fail("--scale is sharp, integer or nearest, not '" + std::string(way) + "'");
      }
    } else if (a == "--message" && hasValue) {
      options.message = argv[++i];
    } else if (a == "--fullscreen") {
      options.view.fullscreen = true;
    } else if (a == "--data" && hasValue) {
      // Takes effect at once, while parsing goes on, so a second relative --data starts from the
      // first one's directory.
      if (chdir(argv[++i]) != 0) {
        return Fail(std::string("cannot enter data directory '") + argv[i] + "': " + std::strerror(errno));
      }
    } else if (a == "--lead-in" && hasValue) {
      if (!ParseNumber(argv[++i], number, 0, 65535)) return Fail("--lead-in takes milliseconds from 0 to 65535");
      // The range just checked is that of uint16_t, so the cast loses nothing; number is an int so
      // that larger input can be seen and refused.
      leadInMs = static_cast<uint16_t>(number);
    } else if (a == "--hold" && hasValue) {
      if (!ParseNumber(argv[++i], number, 0, 65535)) return Fail("--hold takes milliseconds from 0 to 65535");
      holdMs = static_cast<uint16_t>(number);
    } else if (a == "--entry" && hasValue) {
      const std::string_view name = argv[++i];
      if (name == "intro") {
        chosenEntry = &IntroMain;
      } else if (name == "pattern") {
        chosenEntry = &PatternEntry;
      } else if (name == "text") {
        chosenEntry = &TextEntry;
      } else {
        return Fail("--entry is intro, pattern or text, not '" + std::string(name) + "'");
      }
    } else {
      return Fail("unexpected argument '" + std::string(a) + "' (see --help)");
    }
  }
  // Entry is passed rather than chosenEntry, which would skip the lead-in.
  return platform::RunIntroApplication(&Entry, options);
}
