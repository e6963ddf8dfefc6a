// Work that one frame needs, run on several threads at once where the machine has them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace tool {

// Threads kept for the parts of each frame's work: started as the first frame needs them and
// ended with this, so that a frame costs no thread of its own (at 3840x2160, six a changed
// frame, whose stacks were mapped and unmapped while x264's threads worked beside them).
class SideBySide {
 public:
  SideBySide() = default;
  ~SideBySide();
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  // Runs others each on a thread of its own and last here, and returns once all are done;
  // where no thread can be had, one runs here in its turn.
  void Run(std::initializer_list<std::function<void()>> others, const std::function<void()>& last);

 private:
  void Work(std::size_t index);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<const std::function<void()>*> jobs_;  // each thread's part, or null while it waits
  std::vector<std::thread> threads_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace tool
