// The host's signals, read from a signalfd on a thread of their own.
#include "platform/terminal/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/host.h"

namespace platform {

// Turns blocked signals into ordinary calls: the constructor sets the mask and opens two
// descriptors, and a thread polls both. SIGINT becomes a break key press, the others reach onEnd.
// The destructor wakes that thread through the eventfd and joins it before closing what it polls.
SignalWatch::SignalWatch(std::function<void(int)> onEnd) : onEnd_(std::move(onEnd)) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&set, sig);
  }
  // Blocked before the signalfd is read: an unblocked signal would take its default action instead
  // of queuing there.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ >= 0 && stopFd_ >= 0) thread_ = std::thread([this] { Watch(); });
}

SignalWatch::~SignalWatch() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (signalFd_ >= 0) close(signalFd_);
  if (stopFd_ >= 0) close(stopFd_);
}

void SignalWatch::Watch() {
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Stop is tested first, so a signal arriving together with it is left unread.
    if (fds[1].revents) return;
    signalfd_siginfo info{};
    if (read(signalFd_, &info, sizeof info) != sizeof info) continue;
    if (info.ssi_signo == SIGINT) {
      PressBreak();
    } else {
      onEnd_(static_cast<int>(info.ssi_signo));
    }
  }
}

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
