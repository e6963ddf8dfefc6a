// The transport: replays to a moment on the virtual clock, then waits on the host's time from there.
#include "platform/transport.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/transport_relay.h"

namespace platform {
namespace {

// A host held up this long (stopped, swapped out) restarts the schedule rather than race.
constexpr int64_t kMaxLagNs = 250'000'000;

// Ticks in a span of nanoseconds, rounded down: 125,875,000 ticks a second is 1007/8000 a ns.
constexpr Ticks NsToTicks(int64_t ns) { return ns / 8000 * 1007 + ns % 8000 * 1007 / 8000; }

// The run's own map: a replay on the virtual clock that notes each Delay and act where it begins.
class Surveyor final : public Sink {
 public:
  Surveyor(const Clock& clock, RunMap& map) : clock_(clock), map_(map) {}
  void DelayCalled(uint16_t ms) override { map_.delays.push_back({clock_.Now(), ms}); }
  void ActStarted(std::string_view name) override { map_.acts.push_back({clock_.Now(), std::string(name)}); }

 private:
  const Clock& clock_;
  RunMap& map_;
};

}  // namespace

// ---- The transport

Transport::Transport(HostTime& time) : time_(time) {}
Transport::~Transport() = default;

bool Transport::Replaying() const {
  std::lock_guard lock(mutex_);
  return target_.has_value() || rewind_;
}

void Transport::Survey(const std::function<void()>& entry, const RunConfig& config) {
  RunMap map;
  VirtualClock survey;
  Surveyor surveyor(survey, map);
  Sink* sinks[] = {&surveyor};
  RunConfig quiet = config;
  quiet.clock = &survey;
  quiet.sinks = sinks;
  quiet.writeStdout = [](std::string_view) {};
  RunProgram(entry, quiet);
  map.end = survey.Now();
  std::lock_guard lock(mutex_);
  map_ = std::move(map);
  mapped_ = true;
  if (target_) target_ = std::min(*target_, map_.end);
  if (stepDelay_ != 0) {
    // A step by Delay asked before the run was mapped goes from where it was asked.
    const int direction = stepDelay_;
    stepDelay_ = 0;
    StepDelayLocked(direction);
  }
}

bool Transport::MapDueLocked() const { return !mapped_ && mapWanted_; }

bool Transport::DefersRecords() const {
  std::lock_guard lock(mutex_);
  return studied_;
}

void Transport::Notify() {
  if (listener_) listener_->Moved();
}

int Transport::Play(const std::function<void()>& entry, const RunConfig& config) {
  // The map is made when first wanted (see the header): up front only when a command came
  // before the play, whose seek replays anyway, so that an untouched run's first picture waits
  // for nothing.
  bool mapFirst;
  {
    std::lock_guard lock(mutex_);
    mapFirst = MapDueLocked();
  }
  if (mapFirst) Survey(entry, config);
  {
    std::lock_guard lock(mutex_);
    if (!paused_) StartSegmentLocked(held_);
  }
  Relay relay(*this, config.sinks, config.writeStdout);
  relay_ = &relay;
  Sink* sinks[] = {&relay};
  RunConfig run = config;
  run.clock = this;
  run.sinks = sinks;
  run.writeStdout = [&relay](std::string_view text) { relay.WriteStdout(text); };
  int code = 0;
  bool stopped = false;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      timeline_ = 0;
      inSpan_ = false;
      ended_ = false;
      released_ = false;
    }
    relay.Restart();
    code = RunProgram(entry, run);
    std::unique_lock lock(mutex_);
    if (stop_) {
      code = *stop_;
      stopped = true;
      break;
    }
    if (rewind_) {
      rewind_ = false;
      if (MapDueLocked()) {
        lock.unlock();
        Survey(entry, config);
        lock.lock();
        // The survey's own seek (a step by Delay) starts from power-on as this replay does.
        rewind_ = false;
      }
      continue;
    }
    // The end: where a seek past it lands too.
    ended_ = true;
    target_.reset();
    quiet_ = false;
    held_ = timeline_;
    lock.unlock();
    if (listener_) listener_->Shown();
    Notify();
    lock.lock();
    if (!studied_) break;
    while (!released_ && !stop_ && !rewind_ && !MapDueLocked()) {
      lock.unlock();
      time_.WaitUntil(HostTime::kForever);
      lock.lock();
    }
    if (!released_ && !stop_ && !rewind_) {
      // The map, wanted at the end: made, and the end shown again from a quiet replay.
      lock.unlock();
      Survey(entry, config);
      lock.lock();
      if (!target_) {
        target_ = held_;
        quiet_ = true;
      }
      rewind_ = false;
      continue;
    }
    if (stop_) {
      code = *stop_;
      stopped = true;
      break;
    }
    if (!rewind_) break;
    rewind_ = false;
  }
  relay_ = nullptr;
  if (!stopped) relay.HandOverKept();
  return code;
}

void Transport::Advance(Ticks dt) {
  std::unique_lock lock(mutex_);
  if (stop_) throw ProgramExit{*stop_};
  const Ticks from = timeline_;
  const Ticks to = from + dt;
  spanFrom_ = from;
  spanTo_ = to;
  inSpan_ = true;
  const auto leave = [&] {
    inSpan_ = false;
    timeline_ = to;
  };
  for (;;) {
    if (stop_) {
      inSpan_ = false;
      throw ProgramExit{*stop_};
    }
    if (rewind_) {
      // Play starts the run again; the code is not looked at.
      inSpan_ = false;
      throw ProgramExit{0};
    }
    if (MapDueLocked()) {
      // The run is mapped now: Play surveys it, then replays to where it stands, quietly (the
      // sinks see nothing of it) unless a seek is on its way there anyway. A run playing comes
      // back into this very wait on its own schedule, so it shows nothing of the survey unless
      // the survey outlasts the wait.
      if (!target_) {
        target_ = paused_ ? held_ : from;
        quiet_ = true;
        surveyFromNs_ = time_.NowNs();
        // The replay from power-on clears the break key; a quiet one gives it back.
        keepBreak_ = BreakPending();
      }
      rewind_ = true;
      inSpan_ = false;
      throw ProgramExit{0};
    }
    if (target_) {
      if (*target_ >= to) {
        // The replay passes this span at once.
        leave();
        return;
      }
      const Ticks at = std::max(*target_, from);
      const bool quiet = quiet_;
      target_.reset();
      quiet_ = false;
      held_ = at;
      if (quiet) {
        // The survey's own time is no host holding the run up: the run catches up on it.
        lagAllowanceNs_ = time_.NowNs() - surveyFromNs_;
        if (keepBreak_) PressBreak();
        keepBreak_ = false;
      } else {
        StartSegmentLocked(at);
      }
      lock.unlock();
      // The device holds the screen at `at`: the sinks show it as they show any span (a quiet
      // landing is back where the sinks had it already).
      if (relay_ && !quiet) relay_->ForEach([&](Sink& s) { s.TimePassing(at, to); });
      Notify();
      lock.lock();
      continue;
    }
    if (paused_) {
      lock.unlock();
      time_.WaitUntil(HostTime::kForever);
      lock.lock();
      continue;
    }
    const int64_t deadline = DeadlineLocked(to);
    const int64_t now = time_.NowNs();
    if (now >= deadline) {
      if (now - deadline > kMaxLagNs + lagAllowanceNs_) segmentNs_ += now - deadline;
      leave();
      return;
    }
    lagAllowanceNs_ = 0;
    lock.unlock();
    time_.WaitUntil(deadline);
    lock.lock();
  }
}

Ticks Transport::Now() const {
  std::lock_guard lock(mutex_);
  return timeline_;
}

void Transport::Stop(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!stop_) stop_ = code;
  }
  time_.Wake();
}

int64_t Transport::DeadlineLocked(Ticks t) const {
  return segmentNs_ + TicksToNs((t - segmentAt_) * 4 / SpeedQuarters(speed_));
}

void Transport::StartSegmentLocked(Ticks at) {
  segmentAt_ = at;
  segmentNs_ = time_.NowNs();
}

Ticks Transport::PositionLocked(int64_t nowNs) const {
  if (target_) return *target_;
  if (ended_ || paused_) return held_;
  if (!inSpan_) return timeline_;
  const Ticks played = segmentAt_ + NsToTicks(nowNs - segmentNs_) * SpeedQuarters(speed_) / 4;
  return std::clamp(played, spanFrom_, spanTo_);
}

void Transport::SeekLocked(Ticks time) {
  time = std::max<Ticks>(time, 0);
  if (mapped_) time = std::min(time, map_.end);
  studied_ = true;
  mapWanted_ = true;
  quiet_ = false;
  keepBreak_ = false;
  held_ = time;
  if (ended_ && !rewind_ && !BreakPending() && time >= timeline_) return;
  // Where the run's code stands now: a target at or after it is reached by running on.
  const Ticks stands = inSpan_ ? spanFrom_ : timeline_;
  if (time < stands || ended_ || BreakPending()) rewind_ = true;
  target_ = time;
}

void Transport::Pause() {
  {
    std::lock_guard lock(mutex_);
    if (!paused_) held_ = PositionLocked(time_.NowNs());
    paused_ = true;
    studied_ = true;
    // Paused, the viewer reads where the run stands: its waits and acts come from the map.
    mapWanted_ = true;
  }
  time_.Wake();
  Notify();
}

void Transport::Resume() {
  {
    std::lock_guard lock(mutex_);
    if (!paused_) return;
    paused_ = false;
    StartSegmentLocked(held_);
  }
  time_.Wake();
  Notify();
}

void Transport::TogglePause() {
  bool paused;
  {
    std::lock_guard lock(mutex_);
    paused = paused_;
  }
  paused ? Resume() : Pause();
}

void Transport::SeekTo(Ticks time) {
  {
    std::lock_guard lock(mutex_);
    SeekLocked(time);
  }
  time_.Wake();
  Notify();
}

void Transport::SeekBy(Ticks delta) {
  {
    std::lock_guard lock(mutex_);
    SeekLocked(PositionLocked(time_.NowNs()) + delta);
  }
  time_.Wake();
  Notify();
}

void Transport::SeekToEnd() { SeekTo(INT64_MAX / 2); }

void Transport::StepFrame(int direction) {
  {
    std::lock_guard lock(mutex_);
    const Ticks at = PositionLocked(time_.NowNs());
    paused_ = true;
    const Ticks frame =
        direction > 0 ? at / kTicksPerVgaFrame + 1 : (at + kTicksPerVgaFrame - 1) / kTicksPerVgaFrame - 1;
    SeekLocked(frame * kTicksPerVgaFrame);
  }
  time_.Wake();
  Notify();
}

void Transport::StepDelay(int direction) {
  {
    std::lock_guard lock(mutex_);
    const Ticks at = PositionLocked(time_.NowNs());
    paused_ = true;
    if (mapped_) {
      held_ = at;
      StepDelayLocked(direction);
    } else {
      // The Delays are known once the run is mapped: the step waits for the map, held here.
      held_ = at;
      studied_ = true;
      mapWanted_ = true;
      stepDelay_ = direction > 0 ? 1 : -1;
    }
  }
  time_.Wake();
  Notify();
}

void Transport::StepDelayLocked(int direction) {
  const Ticks at = held_;
  const auto& delays = map_.delays;
  const auto byStart = [](const RunMap::Wait& wait, Ticks t) { return wait.start < t; };
  Ticks target = at;
  if (direction > 0) {
    const auto next = std::upper_bound(delays.begin(), delays.end(), at,
                                       [](Ticks t, const RunMap::Wait& wait) { return t < wait.start; });
    target = next == delays.end() ? map_.end : next->start;
  } else {
    const auto here = std::lower_bound(delays.begin(), delays.end(), at, byStart);
    target = here == delays.begin() ? 0 : std::prev(here)->start;
  }
  SeekLocked(target);
}

void Transport::SetSpeed(int speed) {
  {
    std::lock_guard lock(mutex_);
    speed = std::clamp(speed, 0, kSpeedCount - 1);
    if (speed == speed_) return;
    // The schedule goes on from where it stands, at the new pace.
    const Ticks at = PositionLocked(time_.NowNs());
    speed_ = speed;
    if (!paused_ && !target_) StartSegmentLocked(at);
  }
  time_.Wake();
  Notify();
}

void Transport::StepSpeed(int direction) {
  int speed;
  {
    std::lock_guard lock(mutex_);
    speed = speed_ + (direction > 0 ? 1 : -1);
  }
  SetSpeed(speed);
}

void Transport::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  time_.Wake();
}

RunMap Transport::Map() const {
  std::lock_guard lock(mutex_);
  return map_;
}

bool Transport::Mapped() const {
  std::lock_guard lock(mutex_);
  return mapped_;
}

void Transport::MapSoon() {
  {
    std::lock_guard lock(mutex_);
    if (mapped_ || mapWanted_) return;
    mapWanted_ = true;
  }
  time_.Wake();
}

TransportFacts Transport::Facts() const {
  std::lock_guard lock(mutex_);
  TransportFacts facts;
  facts.time = PositionLocked(time_.NowNs());
  facts.frame = facts.time / kTicksPerVgaFrame;
  facts.paused = paused_;
  facts.ended = ended_;
  facts.replaying = (target_.has_value() || rewind_) && !quiet_;
  facts.studied = studied_;
  facts.speed = speed_;
  facts.waits = static_cast<int>(map_.delays.size());
  const auto next = std::upper_bound(map_.delays.begin(), map_.delays.end(), facts.time,
                                     [](Ticks t, const RunMap::Wait& wait) { return t < wait.start; });
  facts.wait = static_cast<int>(next - map_.delays.begin());
  if (facts.wait > 0) facts.waitMs = map_.delays[facts.wait - 1].ms;
  if (mapped_ && facts.time >= map_.end) {
    facts.act = "end";
  } else {
    for (const RunMap::Act& act : map_.acts) {
      if (act.start <= facts.time) facts.act = act.name;
    }
  }
  return facts;
}

}  // namespace platform
