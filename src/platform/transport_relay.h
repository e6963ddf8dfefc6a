// Between a transport's run and its sinks: what passes live, what waits for the end, what a replay keeps to itself.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/transport.h"

namespace platform {

struct Transport::Kept {
  enum Kind : uint8_t { kMode, kWrite, kNewLine, kStandardOutput } kind;
  uint8_t value;  // the mode, or the write's attribute
  std::string text;
};

// Stands between the run and the sinks of the config: see the header for what passes when.
class Transport::Relay final : public Sink {
 public:
  Relay(Transport& transport, std::span<Sink* const> sinks, std::function<void(std::string_view)> writeStdout)
      : transport_(transport), sinks_(sinks), writeStdout_(std::move(writeStdout)) {}

  // What the run writes to standard output (a runtime error's message) is the host's once, as
  // the terminal's events are: a replay that passes it again writes nothing.
  void WriteStdout(std::string_view text) { Record({Kept::kStandardOutput, 0, std::string(text)}); }

  void ModeSet(uint8_t mode) override { Record({Kept::kMode, mode, {}}); }
  void ConsoleWrite(std::string_view bytes, uint8_t attr) override { Record({Kept::kWrite, attr, std::string(bytes)}); }
  void ConsoleNewLine() override { Record({Kept::kNewLine, 0, {}}); }

  void DelayCalled(uint16_t ms) override {
    if (!transport_.Replaying()) ForEach([&](Sink& s) { s.DelayCalled(ms); });
  }
  void TimePassing(Ticks from, Ticks to) override {
    if (!transport_.Replaying()) ForEach([&](Sink& s) { s.TimePassing(from, to); });
  }
  void ActStarted(std::string_view name) override {
    if (!transport_.Replaying()) ForEach([&](Sink& s) { s.ActStarted(name); });
  }
  void StandardOutput(std::string_view text) override {
    if (!transport_.Replaying()) ForEach([&](Sink& s) { s.StandardOutput(text); });
  }

  // The run in progress starts again from power-on.
  void Restart() { kept_.clear(); }

  // Called as Play returns: what the sinks have not had yet of the run as it finally went.
  void HandOverKept() {
    for (size_t i = transport_.delivered_; i < kept_.size(); ++i) Deliver(kept_[i]);
    transport_.delivered_ = std::max(transport_.delivered_, kept_.size());
  }

  template <typename F>
  void ForEach(F&& f) {
    for (Sink* sink : sinks_) f(*sink);
  }

 private:
  void Record(Kept event) {
    kept_.push_back(std::move(event));
    // Events of a run are the same in every replay of it, so the ones handed over live are
    // the first of every later run's too.
    if (!transport_.DefersRecords() && kept_.size() == transport_.delivered_ + 1) {
      Deliver(kept_.back());
      ++transport_.delivered_;
    }
  }

  void Deliver(const Kept& event) {
    if (event.kind == Kept::kStandardOutput) {
      if (writeStdout_) {
        writeStdout_(event.text);
      } else {
        std::fwrite(event.text.data(), 1, event.text.size(), stdout);
        std::fflush(stdout);
      }
      return;
    }
    ForEach([&](Sink& s) {
      switch (event.kind) {
        case Kept::kMode:
          s.ModeSet(event.value);
          break;
        case Kept::kWrite:
          s.ConsoleWrite(event.text, event.value);
          break;
        case Kept::kNewLine:
          s.ConsoleNewLine();
          break;
        case Kept::kStandardOutput:
          break;
      }
    });
  }

  Transport& transport_;
  std::span<Sink* const> sinks_;
  std::function<void(std::string_view)> writeStdout_;
  std::vector<Kept> kept_;
};

}  // namespace platform
