// What every display back end supplies: the window, the run with no display, the web page.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "platform/host.h"

namespace platform {

// A back end shows the device to the user while a run plays, and decides where the run goes:
// on the calling thread, on a thread of its own beside an event loop, or inside the browser's.
// It sees the device only through a Sink of its own and vga::TakeSnapshot; the program's code
// never asks which back end runs. Each back end opens with a function that makes one (see its
// folder), failing with a reason rather than half made. template/ holds one to start from.
//
// A back end never ends the process: its host does, once Play has returned (or, on a
// terminating signal, once Stop has made it return). It outlives its plays, so a host may stop
// a run and start another in the same window.
class Backend {
 public:
  virtual ~Backend() = default;

  // Called by the host on its main thread, one play at a time: plays entry under config (its
  // clock, and the host's own sinks such as the terminal; the back end adds its own) while the
  // user watches, and returns once the play is over, with its exit code: the program's own (0
  // when entry returns), 255 when the user ended it (closing the window), or Stop's code. It
  // returns in every case: a display that goes away or stops answering is played on without.
  // What the run left may be held for the user first (a closing screen with no terminal to
  // read it on) until a key or a close. The run has ended by then, or, held up past a moment
  // in a read or a write after being stopped, ends on a thread of the back end's, which the
  // next Play waits for.
  virtual int Play(const std::function<void()>& entry, const RunConfig& config) = 0;

  // Called from any thread (the host's signal thread) to end the play in progress with code,
  // or the next one as soon as it begins: its run stops at its wait in progress (Clock::Stop),
  // what is held for the user is let go, and Play returns code.
  virtual void Stop(int code) = 0;
};

// What every back end's Stop shares: the clock of the play in progress, or a stop that came
// between plays, kept for the next. Safe from any thread.
class PlayStop {
 public:
  // Called by Play as it begins, with the play's clock: the code of a stop that came first,
  // which Play returns at once without playing; else nothing.
  std::optional<int> Begin(Clock* clock);
  // Called by Play once its run has ended.
  void End();
  // Called by Stop: stops the play's clock, or keeps the stop for the next play.
  void Stop(int code);
  // The code Stop gave the play in progress, if it was stopped.
  std::optional<int> asked() const;

 private:
  mutable std::mutex mutex_;
  Clock* clock_ = nullptr;
  std::optional<int> code_;
};

}  // namespace platform
