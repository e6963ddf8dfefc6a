// The signals of the program's host: SIGINT as the break key, SIGTERM and SIGHUP as the end.
#pragma once

#include <functional>
#include <thread>

// The host ends the process by a signal the watch saw with the core's DieBy.
#include "platform/signal_end.h"

namespace platform {

// SIGINT is the break key. SIGTERM and SIGHUP end the program, through onEnd. A signal the
// program was started with ignored stays ignored. The signals are blocked in every thread
// and read on a thread of their own, so no handler ever runs in the middle of the run.
class SignalWatch {
 public:
  // Called by the host before any other thread exists, so that every thread inherits the
  // blocked set. onEnd runs on the watch's thread with the signal's number.
  explicit SignalWatch(std::function<void(int)> onEnd);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void Watch();

  std::function<void(int)> onEnd_;
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

// Called by the host at start-up: a standard output whose reader has gone (a closed pipe)
// must not kill the program as it writes its runtime error; the exit code still tells it.
void IgnoreBrokenPipes();

}  // namespace platform
