// The tool's signal handlers, the hidden files they remove, and the end by the signal.
#include "lib/files/interrupt.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/signal_end.h"

namespace tool {
namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> interruptSignal{0};  // the signal that ends the tool, 0 for none yet
std::atomic<bool> deferred{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read and written by a signal handler");

// Hidden files the handler removes. A command makes a few at a time; a path that does not fit
// is not held, and is then removed only by the command itself.
struct Slot {
  std::atomic<bool> held{false};
  char path[PATH_MAX];
};
Slot slots[32];

void OnSignal(int sig) {
  const int ending = sig == SIGHUP ? SIGTERM : sig;
  int none = 0;
  interruptSignal.compare_exchange_strong(none, ending);
  if (deferred.load()) return;
  for (Slot& slot : slots) {
    if (slot.held.load()) unlink(slot.path);
  }
  platform::DieBy(ending);
}

}  // namespace

void HandleInterrupts() {
  for (int sig : kWatched) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kWatched) sigaddset(&action.sa_mask, other);
    // No SA_RESTART: a blocking call returns EINTR, and a deferred interrupt is noticed there.
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
  }
}

DeferredInterrupts::DeferredInterrupts() { deferred.store(true); }
DeferredInterrupts::~DeferredInterrupts() { deferred.store(false); }

bool Interrupted() { return interruptSignal.load() != 0; }

void EndByInterrupt() {
  std::fflush(stderr);
  const int sig = interruptSignal.load();
  platform::DieBy(sig != 0 ? sig : SIGTERM);
}

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    if (slots[i].held.load()) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].held.store(true);
    slot_ = i;
    return;
  }
}

RemoveOnInterrupt::~RemoveOnInterrupt() { Release(); }

void RemoveOnInterrupt::Release() {
  if (slot_ >= 0) slots[slot_].held.store(false);
  slot_ = -1;
}

}  // namespace tool
