// The sampler: frame times met as the virtual clock passes them, with the device as it stands.
#include "lib/run/sampler.h"

#include "intro/acts.h"
#include "platform/harness.h"

namespace tool {
namespace {

class SamplerSink final : public platform::Sink {
 public:
  SamplerSink(const SampleOptions& options, const std::function<bool(const Sample&)>& emit)
      : options_(options), emit_(emit), next_(options.firstFrame) {}

  void TimePassing(Ticks /*from*/, Ticks to) override {
    // The device holds over the whole span, so every frame time before `to` not yet sampled lies in it.
    if (!EmitBefore(to)) {
      stopped_ = true;
      throw platform::ProgramExit{0};
    }
  }

  void ActStarted(std::string_view name) override { act_ = name; }

  // Samples the frames before limit; false once the caller wants no more.
  bool EmitBefore(Ticks limit) {
    bool read = false;
    while (next_ < options_.endFrame) {
      const Ticks t = FrameTicks(next_, options_.rate);
      if (t >= limit) return true;
      bool changed = false;
      if (!read) {
        changed = vga::TakeSnapshot(screen_) || first_;
        first_ = false;
        read = true;
      }
      if (!emit_(Sample{next_, t, screen_, changed, act_})) return false;
      ++next_;
    }
    return false;
  }

  void SetAct(std::string name) { act_ = std::move(name); }
  bool stopped() const { return stopped_; }

 private:
  const SampleOptions& options_;
  const std::function<bool(const Sample&)>& emit_;
  int64_t next_;
  vga::Snapshot screen_;
  bool first_ = true;
  bool stopped_ = false;
  std::string act_ = "picture";
};

}  // namespace

SampleResult SampleRun(const SampleOptions& options, const std::function<bool(const Sample&)>& emit) {
  SampleResult result;
  SamplerSink sink(options, emit);
  platform::Harness run;
  run.ReadDataFrom(options.dataDir).Watch(sink).PaceMelt();
  result.exitCode = run.Play(&IntroMain);
  result.endTime = run.Now();
  result.output = run.output();
  if (sink.stopped()) {
    result.stopped = true;
    return result;
  }
  // The program has ended: its last screen stays up for the hold.
  sink.SetAct("end");
  sink.EmitBefore(result.endTime + options.hold);
  return result;
}

Ticks RunLength(int dataDir, int& exitCode, std::string* output) {
  platform::Harness run;
  run.ReadDataFrom(dataDir).PaceMelt();
  exitCode = run.Play(&IntroMain);
  if (output) *output = run.output();
  return run.Now();
}

}  // namespace tool
