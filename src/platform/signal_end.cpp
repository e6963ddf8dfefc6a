// The end of a process by a signal: its default action restored, the signal unblocked and raised again.
#include "platform/signal_end.h"

#include <signal.h>
#include <unistd.h>

namespace platform {

void DieBy(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace platform
