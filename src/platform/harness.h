// One way to wire a run of the program that no user watches: tools, tests, fuzz targets, benchmarks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/host.h"

namespace platform {

// A run on the virtual clock (or a clock of the caller's) with the sinks that watch it, its
// standard output kept rather than printed, its data files in a directory of the caller's, and
// the melt unpaced unless asked. Set it up, then either Play a whole entry or Bind the runtime
// and Call primitives directly. A harness is for one run, and one run at a time goes in the
// process, as with RunProgram.
class Harness {
 public:
  Harness() = default;
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // The data files open relative to dirFd (default kCurrentDirectory).
  Harness& ReadDataFrom(int dirFd);
  // Adds a sink; sinks see each event in the order they were added.
  Harness& Watch(Sink& sink);
  // Each melt pass takes one display frame of timeline time, as the window shows it.
  Harness& PaceMelt(bool on = true);
  // Runs on clock instead of the harness's own virtual clock; clock must outlive the run.
  Harness& RunOn(Clock& clock);
  // Hands each write to standard output to write, at the point of the run where it happens,
  // instead of keeping it in output().
  Harness& OnOutput(std::function<void(std::string_view)> write);

  // Plays entry from power-on to its end and returns its exit code (0 if it returns).
  int Play(const std::function<void()>& entry);

  // Puts the runtime in its power-on state and binds it to this run until Unbind or the
  // harness goes, so that a test or a benchmark can call primitives one by one.
  void Bind();
  void Unbind();
  // With the runtime bound: calls body, and returns the exit code if it ended the run (Halt, a
  // runtime error), else -1.
  int Call(const std::function<void()>& body);

  // What the run wrote to standard output (unless OnOutput took it).
  const std::string& output() const { return output_; }
  // The timeline time of the run's clock.
  Ticks Now() const { return clock_->Now(); }

 private:
  const RunConfig& Config();

  VirtualClock virtualClock_;
  Clock* clock_ = &virtualClock_;
  std::vector<Sink*> sinks_;
  int dataDir_ = kCurrentDirectory;
  bool paceMelt_ = false;
  std::function<void(std::string_view)> write_;
  std::string output_;
  RunConfig config_;
  bool bound_ = false;
};

}  // namespace platform
