// How a long capture shows itself: the progress line.
#pragma once

#include <cstdint>

#include "lib/run/timing.h"

namespace tool {

// A progress line on standard error, rewritten in place when that is a terminal.
class Progress {
 public:
  // A negative total: no progress line.
  Progress(int64_t total, Rate rate);
  // A line left unfinished (the capture failed) is ended, so the message after it has its own.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Update(int64_t done);
  void Done();

 private:
  // The line for done frames; finished: the last, which always shows, with the time it took.
  void Draw(int64_t done, bool finished);

  int64_t total_;
  Rate rate_;
  bool enabled_;
  int64_t startNs_;
  int64_t lastNs_ = 0;
  bool open_ = false;  // a line is drawn and not yet ended
};

}  // namespace tool
