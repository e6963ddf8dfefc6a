// The harness of unwatched runs: a RunConfig built from its settings, played or bound.
#include "platform/harness.h"

#include <utility>

namespace platform {

// The runtime holds a pointer to config_ while bound, so it is let go before the members are
// destroyed.
Harness::~Harness() { Unbind(); }

Harness& Harness::ReadDataFrom(int dirFd) {
  dataDir_ = dirFd;
  return *this;
}

Harness& Harness::Watch(Sink& sink) {
  sinks_.push_back(&sink);
  return *this;
}

Harness& Harness::PaceMelt(bool on) {
  paceMelt_ = on;
  return *this;
}

Harness& Harness::RunOn(Clock& clock) {
  clock_ = &clock;
  return *this;
}

Harness& Harness::OnOutput(std::function<void(std::string_view)> write) {
  write_ = std::move(write);
  return *this;
}

const RunConfig& Harness::Config() {
  // The setters only store their values; config_ takes them up here, at each Play or Bind.
  config_.clock = clock_;
  config_.sinks = sinks_;
  config_.dataDir = dataDir_;
  config_.paceMelt = paceMelt_;
  config_.writeStdout = write_ ? write_ : [this](std::string_view text) { output_.append(text); };
  return config_;
}

int Harness::Play(const std::function<void()>& entry) { return RunProgram(entry, Config()); }

void Harness::Bind() {
  ResetRuntime();
  BindRun(&Config());
  bound_ = true;
}

void Harness::Unbind() {
  // A harness that never bound, or has already unbound, must not clear a binding that another one
  // made.
  if (!bound_) return;
  BindRun(nullptr);
  bound_ = false;
}

int Harness::Call(const std::function<void()>& body) {
  try {
    // Only ProgramExit becomes a code; any other exception passes through to the caller.
    body();
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return -1;
}

}  // namespace platform
