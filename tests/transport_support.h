// What the transport's tests share: a host time the test moves, a trace of what the sinks see,
// the plain run and the shot to hold a play against, and one play of the default data.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "intro/acts.h"
#include "platform/crc32.h"
#include "platform/harness.h"
#include "platform/runtime.h"
#include "platform/transport.h"
#include "platform/vga.h"
#include "test_support.h"

namespace test {

using platform::kTicksPerMs;
using platform::kTicksPerSecond;
using platform::kTicksPerVgaFrame;
using platform::Ticks;

// Host time that moves only when the transport waits: a wait to a deadline jumps there, and a
// wait with no deadline (paused, held at the end) hands over to the test's idle, which gives
// the transport its next command as a viewer would. That is how the browser drives it: the
// page's handlers run, on the one thread, while the run waits.
class ManualTime final : public platform::HostTime {
 public:
  int64_t NowNs() override { return now; }
  void WaitUntil(int64_t deadline) override {
    if (woken) {
      woken = false;
      return;
    }
    if (deadline == kForever) {
      // A transport that waits on and on for nothing would hang the test.
      if (++idles > 10000 || !idle) {
        ADD_FAILURE() << "the transport waits with nothing to wake it";
        transport->Stop(99);
      } else {
        idle();
      }
      woken = false;
      return;
    }
    if (deadline > now) {
      waitedNs += deadline - now;
      now = deadline;
    }
  }
  void Wake() override { woken = true; }

  platform::Transport* transport = nullptr;
  std::function<void()> idle;
  int64_t now = 1'000'000'000;
  int64_t waitedNs = 0;
  int idles = 0;
  bool woken = false;
};

class DataDir {
 public:
  DataDir() : fd_(open(DefaultDataDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~DataDir() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Each wait as the trace gives it: its number, its length, and the sums of display memory and
// of the DAC as the wait begins; and how many times each other event came.
class TraceSink final : public platform::Sink {
 public:
  void DelayCalled(uint16_t ms) override {
    char line[64];
    std::snprintf(line, sizeof line, "%zu %u %08x %08x", waits.size(), ms,
                  platform::Crc32(VideoMemory, kVideoMemorySize), platform::Crc32(vga::DacLevels(), vga::kDacBytes));
    waits.push_back(line);
    if (onDelay) onDelay(waits.size());
  }
  void TimePassing(Ticks, Ticks) override { ++spans; }
  void ModeSet(uint8_t mode) override { modes += std::to_string(mode) + " "; }
  void ConsoleWrite(std::string_view bytes, uint8_t) override { console.append(bytes); }
  void ConsoleNewLine() override { console += '\n'; }
  void ActStarted(std::string_view name) override { acts += std::string(name) + " "; }

  std::vector<std::string> waits;
  int spans = 0;
  std::string modes, console, acts;
  std::function<void(size_t)> onDelay;
};

// The run as intro-tool's sampler takes it, with nothing but a virtual clock.
struct Reference {
  TraceSink trace;
  int code = 0;
  Ticks end = 0;
};

inline Reference PlainRun(int dataDir) {
  Reference run;
  platform::Harness harness;
  harness.ReadDataFrom(dataDir).PaceMelt().Watch(run.trace);
  run.code = harness.Play(&IntroMain);
  run.end = harness.Now();
  return run;
}

// The screen at `at` as intro-tool shot takes it: the device over the first span that passes it,
// or as the run left it.
inline vga::Snapshot ShotAt(int dataDir, Ticks at) {
  class StopAt final : public platform::Sink {
   public:
    explicit StopAt(Ticks at) : at_(at) {}
    void TimePassing(Ticks, Ticks to) override {
      if (to > at_) throw platform::ProgramExit{0};
    }

   private:
    Ticks at_;
  };
  StopAt stop(at);
  platform::Harness harness;
  harness.ReadDataFrom(dataDir).PaceMelt().Watch(stop);
  harness.Play(&IntroMain);
  vga::Snapshot shot;
  vga::TakeSnapshot(shot);
  return shot;
}

inline bool SameScreen(const vga::Snapshot& a, const vga::Snapshot& b) {
  if (a.mode != b.mode || a.dac != b.dac) return false;
  if (a.graphics()) return a.pixels == b.pixels;
  for (size_t i = 0; i < a.cells.size(); ++i) {
    if (a.cells[i].ch != b.cells[i].ch || a.cells[i].attr != b.cells[i].attr) return false;
  }
  return a.cursorRow == b.cursorRow && a.cursorCol == b.cursorCol;
}

// One transport play of the default data, its sinks and its host time the test's.
struct Play {
  explicit Play(int dataDir) : transport(time) {
    time.transport = &transport;
    sinks.push_back(&trace);
    config.dataDir = dataDir;
    config.paceMelt = true;
    config.writeStdout = [](std::string_view) {};
  }
  int Run() {
    config.sinks = sinks;
    return transport.Play(&IntroMain, config);
  }
  ManualTime time;
  platform::Transport transport;
  TraceSink trace;
  std::vector<platform::Sink*> sinks;
  platform::RunConfig config;
};

}  // namespace test
