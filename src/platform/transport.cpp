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

namespace platform {
namespace {

// Sleeping wakes late by tens of microseconds, more under load: the last stretch is spun.
constexpr int64_t kSpinNs = 200'000;
// A host held up this long (stopped, swapped out) restarts the schedule rather than race.
constexpr int64_t kMaxLagNs = 250'000'000;

int64_t MonotonicNs() { return RealClock::MonotonicNs(); }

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

// ---- SystemTime

struct SystemTime::State {
  std::mutex mutex;
  std::condition_variable woken;
  std::atomic<bool> wake{false};
};

SystemTime::SystemTime(int speed) : state_(new State), speed_(speed < 1 ? 1 : speed) {}
SystemTime::~SystemTime() { delete state_; }

int64_t SystemTime::NowNs() { return MonotonicNs() * speed_; }

void SystemTime::WaitUntil(int64_t deadlineNs) {
  const int64_t deadline = deadlineNs == kForever ? kForever : deadlineNs / speed_;
  const auto woken = [this] { return state_->wake.load(std::memory_order_acquire); };
  if (deadline - MonotonicNs() > kSpinNs) {
    std::unique_lock lock(state_->mutex);
    if (deadline == kForever) {
      state_->woken.wait(lock, woken);
    } else {
      const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline - kSpinNs)};
      state_->woken.wait_until(lock, until, woken);
    }
  }
  while (!woken() && MonotonicNs() < deadline) {
  }
  state_->wake.store(false, std::memory_order_release);
}

void SystemTime::Wake() {
  {
    // Under the lock, so a wait about to sleep sees it rather than sleeping past it.
    std::lock_guard lock(state_->mutex);
    state_->wake.store(true, std::memory_order_release);
  }
  state_->woken.notify_all();
}

// ---- What the sinks see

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

// ---- The viewer's words

namespace {

// Built by appending: g++ 12 at -O3 takes an insert into the string for an overlapping copy.
std::string Grouped(int64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

bool Digits(std::string_view text, int64_t& value) {
  if (text.empty() || text.size() > 12 || text[0] < '0' || text[0] > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string FormatTime(Ticks time) {
  const int64_t ms = std::max<Ticks>(time, 0) / kTicksPerMs;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

bool ParseTime(std::string_view text, Ticks& time) {
  // As intro-tool reads a time, so that both name the same tick: up to three parts split by
  // colons, the later ones under 60 s, a fraction only on the last, rounded to the nearest tick.
  Ticks total = 0;
  for (int part = 0;; ++part) {
    const size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    const bool last = colon == std::string_view::npos;
    const size_t dot = piece.find('.');
    int64_t whole = 0;
    if (!Digits(piece.substr(0, dot), whole) || whole > 1'000'000'000) return false;
    Ticks ticks = whole * kTicksPerSecond;
    if (dot != std::string_view::npos) {
      const std::string_view fraction = piece.substr(dot + 1);
      int64_t numerator = 0;
      if (!last || fraction.empty() || fraction.size() > 9 || !Digits(fraction, numerator)) return false;
      int64_t denominator = 1;
      for (size_t i = 0; i < fraction.size(); ++i) denominator *= 10;
      ticks += (numerator * kTicksPerSecond * 2 + denominator) / (denominator * 2);
    }
    if (part > 0 && ticks >= 60 * kTicksPerSecond) return false;
    if (part > 2 || total > INT64_MAX / 4 / 60) return false;
    total = total * 60 + ticks;
    if (last) break;
    text = text.substr(colon + 1);
  }
  if (total > INT64_MAX / 4) return false;
  time = total;
  return true;
}

std::string DescribeFacts(const TransportFacts& facts) {
  std::string line = FormatTime(facts.time) + "  frame " + Grouped(facts.frame);
  if (!facts.act.empty()) line += "  " + facts.act;
  if (facts.wait > 0) {
    line +=
        "  wait " + Grouped(facts.wait) + " of " + Grouped(facts.waits) + ": " + std::to_string(facts.waitMs) + " ms";
  }
  if (facts.replaying) {
    line += "  seeking";
  } else if (facts.paused) {
    line += "  paused";
  }
  static const char* const kSpeeds[kSpeedCount] = {"x1/4", "x1/2", "x1", "x2", "x4"};
  if (facts.speed != kNormalSpeed) line += std::string("  ") + kSpeeds[facts.speed];
  return line;
}

}  // namespace platform
