// Work that one frame needs, run on several threads at once: threads kept for it, or here in turn where none can be
// had.
#include "lib/video/side_by_side.h"

#include <system_error>

namespace tool {

// Hands parts of a frame's work to kept threads, each through its own slot in jobs_, while the
// caller runs the last part. mutex_ guards the slots, busy_ and stopping_; wake_ announces new
// slots, and done_ tells Run that busy_ is back at 0.
SideBySide::~SideBySide() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void SideBySide::Run(std::initializer_list<std::function<void()>> others, const std::function<void()>& last) {
  std::vector<const std::function<void()>*> inTurn;
  {
    const std::lock_guard lock(mutex_);
    std::size_t next = 0;
    for (const std::function<void()>& part : others) {
      if (next == threads_.size()) {
        jobs_.push_back(nullptr);
        try {
          threads_.emplace_back([this, next] { Work(next); });
        } catch (const std::system_error&) {
          // The slot has no thread, so jobs_ shrinks back to match threads_; the next part tries
          // again.
          jobs_.pop_back();
          inTurn.push_back(&part);
          continue;
        }
      }
      // This points into the caller's list, which outlives the job because Run waits for busy_ to
      // reach 0.
      jobs_[next++] = &part;
      ++busy_;
    }
  }
  wake_.notify_all();
  for (const std::function<void()>* part : inTurn) (*part)();
  last();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
}

void SideBySide::Work(std::size_t index) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || jobs_[index]; });
    const std::function<void()>* job = jobs_[index];
    if (!job) return;
    lock.unlock();
    (*job)();
    lock.lock();
    jobs_[index] = nullptr;
    if (--busy_ == 0) done_.notify_all();
  }
}

}  // namespace tool
