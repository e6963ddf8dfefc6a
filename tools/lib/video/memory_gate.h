// The encoders of a video held to the memory a capture may take, as they run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tool {

// This process's resident memory now, in bytes (0 where /proc cannot tell).
int64_t ResidentBytes();

// Lets encoders start only while the capture, with one more, stays within its budget, by what
// those at work are seen to take. The plan's count of encoders is a model of their memory;
// this holds the pool to the budget where a machine (its allocator, its x264) takes more.
// Shared by the workers of one video, each of which runs one encoder at a time.
class MemoryGate {
 public:
  // budget: what the whole capture may take; estimate: what the model says one encoder takes;
  // resident: the process's resident bytes (ResidentBytes, or a test's own), read now for
  // what the capture takes before any encoder.
  MemoryGate(int64_t budget, int64_t estimate, std::function<int64_t()> resident = ResidentBytes);

  // Called by a worker before it starts an encoder: waits while one more would take the
  // capture past its budget; never while none is at work, nor for the group the muxer waits
  // for (oldest() says so), which the others' may be waiting for. False, without entering,
  // once stopped() says so. Both are asked every 20 ms.
  bool Enter(const std::function<bool()>& stopped, const std::function<bool()>& oldest);
  // Called by a worker once its encoder is gone.
  void Leave();
  // Leaves the gate as it goes: made once Enter has let a worker in.
  class Turn {
   public:
    explicit Turn(MemoryGate& gate) : gate_(gate) {}
    ~Turn() { gate_.Leave(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    MemoryGate& gate_;
  };
  // Called by the workers as their encoders go (a frame at a time): takes in what the
  // encoders at work take now, the most that any has been seen to take on average.
  void Look();

  // What one encoder is taken to need: the model's estimate, or more as seen.
  int64_t perEncoder() const;
  // Whether one more encoder may start now (Enter without waiting).
  bool MayEnter() const;

 private:
  bool MayEnterLocked() const;

  int64_t budget_;
  std::function<int64_t()> resident_;
  int64_t base_;
  int64_t perEncoder_;
  int active_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable left_;
};

}  // namespace tool
