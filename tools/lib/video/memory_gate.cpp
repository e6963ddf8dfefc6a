// The encoders of a video held to the memory a capture may take: resident memory looked at as they run.
#include "lib/video/memory_gate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tool {

int64_t ResidentBytes() {
  // The second number of statm: resident pages.
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  long long size = 0, resident = 0;
  if (std::sscanf(text, "%lld %lld", &size, &resident) != 2) return 0;
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

MemoryGate::MemoryGate(int64_t budget, int64_t estimate, std::function<int64_t()> resident)
    : budget_(budget), resident_(std::move(resident)), base_(resident_()), perEncoder_(estimate) {}

bool MemoryGate::MayEnterLocked() const { return active_ == 0 || base_ + (active_ + 1) * perEncoder_ <= budget_; }

bool MemoryGate::MayEnter() const {
  std::lock_guard lock(mutex_);
  return MayEnterLocked();
}

int64_t MemoryGate::perEncoder() const {
  std::lock_guard lock(mutex_);
  return perEncoder_;
}

bool MemoryGate::Enter(const std::function<bool()>& stopped, const std::function<bool()>& oldest) {
  std::unique_lock lock(mutex_);
  while (!MayEnterLocked() && !oldest()) {
    if (stopped()) return false;
    left_.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (stopped()) return false;
  ++active_;
  return true;
}

void MemoryGate::Leave() {
  {
    std::lock_guard lock(mutex_);
    if (active_ > 0) --active_;
  }
  left_.notify_all();
}

void MemoryGate::Look() {
  const int64_t now = resident_();
  std::lock_guard lock(mutex_);
  // What grew since the start is the encoders' (the packets they hold for the muxer among it):
  // their mean, which only grows, is what the next one is taken to need.
  if (active_ > 0 && now > base_) perEncoder_ = std::max(perEncoder_, (now - base_) / active_);
}

}  // namespace tool
