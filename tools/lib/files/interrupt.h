// How a signal ends intro-tool: SIGINT, SIGTERM and SIGHUP never leave a half-made output behind.
#pragma once

#include <string>

namespace tool {

// Called by main before any command runs. From then on SIGINT, SIGTERM and SIGHUP (each unless
// the tool was started with it ignored, as nohup does) end the tool as that signal would, SIGHUP
// as SIGTERM, once every hidden file that RemoveOnInterrupt holds is removed.
void HandleInterrupts();

// While one lives, an interrupt is only recorded: the command (a capture) sees Interrupted(),
// stops its children, removes what it made and then calls EndByInterrupt. Blocking calls
// return EINTR for it, so a wait can notice. Workers it forks inherit it.
class DeferredInterrupts {
 public:
  DeferredInterrupts();
  ~DeferredInterrupts();
  DeferredInterrupts(const DeferredInterrupts&) = delete;
  DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;
};

// Whether an interrupt has come (SIGINT, SIGTERM or SIGHUP).
bool Interrupted();

// Called once a deferred interrupt is tidied up: ends the process by its signal, as if the
// signal had not been caught, so the shell sees 130 (SIGINT) or 143 (SIGTERM, SIGHUP).
[[noreturn]] void EndByInterrupt();

// A hidden file being made, which a signal that ends the tool removes first. Holds it until
// Release, once the file has taken its name or been removed.
class RemoveOnInterrupt {
 public:
  explicit RemoveOnInterrupt(const std::string& path);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;
  void Release();

 private:
  int slot_ = -1;
};

}  // namespace tool
