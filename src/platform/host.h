// The host side of the runtime: the clock that paces the run and the sinks that watch it.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace platform {

// Timeline time. One tick is 1/125,875,000 s, so both a millisecond (125,875 ticks)
// and one mode-13h refresh (1/70.086 s = 1,796,000 ticks) are whole numbers.
using Ticks = int64_t;
inline constexpr Ticks kTicksPerSecond = 125'875'000;
inline constexpr Ticks kTicksPerMs = 125'875;
inline constexpr Ticks kTicksPerVgaFrame = 1'796'000;

class Clock {
 public:
  virtual ~Clock() = default;
  // Called by Delay and the melt pacing: returns once the timeline has advanced by dt. A clock
  // that has been stopped throws ProgramExit with the stop's code instead, at once, so the run
  // ends there and RunProgram returns that code.
  virtual void Advance(Ticks dt) = 0;
  // Timeline time since the run began, in ticks.
  virtual Ticks Now() const = 0;
  // Called from any thread by whoever ends a run before its own end (a back end whose window
  // was closed, a host on a signal, a page that plays again): the wait in progress ends now, and
  // it and every later Advance end the run with code. The first stop's code holds.
  virtual void Stop(int code) = 0;
};

// Everything a back end, a tool or a test wants to see of a run. All callbacks come from
// the thread that runs the intro, at the point named; the defaults ignore the event.
class Sink {
 public:
  virtual ~Sink() = default;
  // After SetVideoMode has changed the device.
  virtual void ModeSet(uint8_t /*mode*/) {}
  // At every Delay call, before it waits; ms is the argument.
  virtual void DelayCalled(uint16_t /*ms*/) {}
  // Before the clock moves from `from` to `to` (to > from); the device holds what the
  // screen shows over that whole span.
  virtual void TimePassing(Ticks /*from*/, Ticks /*to*/) {}
  // After bytes were written to the text screen in attribute attr.
  virtual void ConsoleWrite(std::string_view /*bytes*/, uint8_t /*attr*/) {}
  // After the console started a new row.
  virtual void ConsoleNewLine() {}
  // At the start of each act, with its name; labels only, the program ignores it.
  virtual void ActStarted(std::string_view /*name*/) {}
  // After the runtime wrote text to standard output (the runtime error's message), for a host
  // that shows it where the screen would have, as well.
  virtual void StandardOutput(std::string_view /*text*/) {}
};

// The data directory of a run that reads its files from the process's current directory, as
// the program itself does.
inline constexpr int kCurrentDirectory = AT_FDCWD;

// How one run is wired. The entry runs on the calling thread; the data files are opened
// relative to dataDir (a directory descriptor, or kCurrentDirectory).
struct RunConfig {
  Clock* clock = nullptr;
  std::span<Sink* const> sinks;
  int dataDir = kCurrentDirectory;
  // Whether the melt takes one display frame per pass; off, it takes no timeline time.
  bool paceMelt = true;
  // Where the runtime error message goes; by default standard output.
  std::function<void(std::string_view)> writeStdout;
};

// Runs entry with the runtime services bound to config and returns the exit code that
// Halt or a runtime error gave (0 if entry returns). Resets the device and the runtime's
// state first. One run at a time.
int RunProgram(const std::function<void()>& entry, const RunConfig& config);

// What Halt throws; RunProgram catches it. Tests that call primitives directly catch it too.
struct ProgramExit {
  int code;
};

// Called by RunProgram, and by tests that drive primitives without a whole run: power-on state
// of the device and the runtime (seed, file status, text colour, break key), then the services
// bound to config (nullptr unbinds; config must outlive the binding).
void ResetRuntime();
void BindRun(const RunConfig* config);

// Called from any thread or a signal handler: the break key was pressed. It is recorded and
// acted on at the next console write.
void PressBreak();

}  // namespace platform
