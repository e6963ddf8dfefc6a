// The intro program: no input, and no arguments but how to show it; plays the timeline and exits.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "intro/acts.h"
#include "intro_version.h"
#include "platform/app/app.h"
#include "platform/transport.h"

namespace {

constexpr const char* kUsage =
    "usage: intro [--fullscreen] [--window WxH] [--scale sharp|integer|nearest]\n"
    "             [--start TIME] [--paused]\n"
    "       intro --message TEXT\n"
    "       intro --help | --version\n"
    "\n"
    "Plays the intro from the data files in the current directory, data.000 (the palette) and\n"
    "data.001 to data.003 (the pictures), and exits. The options change how it is shown, never\n"
    "its timeline:\n"
    "\n"
    "  --fullscreen   start in fullscreen (Alt+Enter switches, Esc leaves it)\n"
    "  --window WxH   the window's first size in pixels, such as 1280x960\n"
    "  --scale MODE   sharp (the default): the largest 4:3 picture, each pixel replicated to a\n"
    "                 whole multiple and fitted smoothly; integer: the largest whole multiples\n"
    "                 of the pixels, as near 4:3 as they come, centred in black; nearest: the\n"
    "                 largest 4:3 picture, each dot its nearest pixel\n"
    "  --start TIME   start at that moment of the timeline, in seconds (83.5) or as m:ss.mmm\n"
    "                 (1:23.500), past the end the closing screen; in the window\n"
    "  --paused       start paused (Space plays); in the window\n"
    "  --message TEXT instead of playing, show TEXT in the window as a runtime error's\n"
    "                 message is shown, until a key is pressed (for the desktop launcher)\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Keys in the window: Space pauses and plays; Left and Right go 1 s back or on, with Shift\n"
    "10 s; Home goes to the start, End to the closing screen; . and , step one display frame on\n"
    "or back, ] and [ to the next or the previous wait of the program; - and + change the speed\n"
    "(1/4 to 4 times); I shows the DAC, again display memory. Ctrl+C is the break key.\n";

// Exit status for a wrong command line, as sysexits.h calls it; the run's own codes stay apart.
constexpr int kUsageError = 64;

// An argument as it goes into a message: quoted, its control bytes written as \xHH, so that no
// argument can move the cursor or recolour the terminal that shows the message.
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F || ch == '\\' || ch == '\'') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "'";
}

int Wrong(const std::string& message) {
  std::fprintf(stderr, "intro: %s (intro --help tells the options)\n", message.c_str());
  return kUsageError;
}

// The window is never smaller than 320x240, the picture at one pixel a pixel.
bool ParseSize(std::string_view text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return false;
  const auto number = [](std::string_view s, int& out, int least) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out >= least && out <= 16384;
  };
  return number(text.substr(0, x), width, 320) && number(text.substr(x + 1), height, 240);
}

// Reads the host options into options; an exit status when the program ends here.
int ParseArguments(int argc, char** argv, platform::AppOptions& options) {
  // The whole line is read first: a wrong argument anywhere is an error, --help or not.
  bool help = false;
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool inlineValue = false;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    const auto takeValue = [&] {
      if (inlineValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if ((arg == "--help" || arg == "-h" || arg == "--version" || arg == "--fullscreen" || arg == "--paused") &&
        inlineValue) {
      return Wrong(std::string(arg) + " takes no value");  // arg is one of the names above
    }
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--fullscreen") {
      options.view.fullscreen = true;
    } else if (arg == "--paused") {
      options.paused = true;
    } else if (arg == "--start") {
      if (!takeValue()) return Wrong("--start needs a time such as 83.5 or 1:23.500");
      platform::Ticks start = 0;
      if (!platform::ParseTime(value, start)) {
        return Wrong("--start takes seconds or m:ss.mmm, such as 83.5 or 1:23.500, not " + Quoted(value));
      }
      options.start = start;
    } else if (arg == "--window") {
      if (!takeValue()) return Wrong("--window needs a size such as 1280x960");
      if (!ParseSize(value, options.view.width, options.view.height)) {
        return Wrong("--window takes WIDTHxHEIGHT, from 320x240 to 16384x16384, not " + Quoted(value));
      }
    } else if (arg == "--message") {
      if (!takeValue()) return Wrong("--message needs the text to show");
      if (value.empty()) return Wrong("--message needs the text to show, not an empty one");
      options.message = std::string(value);
    } else if (arg == "--scale") {
      if (!takeValue()) return Wrong("--scale needs sharp, integer or nearest");
      if (value == "sharp") {
        options.view.scale = platform::ScaleMode::kSharp;
      } else if (value == "integer") {
        options.view.scale = platform::ScaleMode::kInteger;
      } else if (value == "nearest") {
        options.view.scale = platform::ScaleMode::kNearest;
      } else {
        return Wrong("--scale is sharp, integer or nearest, not " + Quoted(value));
      }
    } else {
      return Wrong("unexpected argument " + Quoted(argv[i]));
    }
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (version) {
    std::puts("intro " INTRO_VERSION);
    return 0;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing at all happens before the run when there are no arguments, as the original did.
  platform::AppOptions options;
  if (argc > 1) {
    if (const int status = ParseArguments(argc, argv, options); status >= 0) return status;
  }
  return platform::RunIntroApplication(&IntroMain, options);
}
