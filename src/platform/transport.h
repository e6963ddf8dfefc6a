// The viewer's transport over a run: pause, seek, steps, speed, and where the run stands.
//
// The run is deterministic, so a seek is a replay: from power-on (or on from where the run
// stands, going forward) on the virtual clock up to the wait whose span holds the target, then
// a hand-over to the host's time there. Going back costs what going forward does, and nothing
// of the past is kept. Every back end drives this one class; none holds seek logic of its own.
//
// How a back end drives it:
//   - It makes a Transport over a HostTime (SystemTime natively; the browser's, which yields to
//     the page, on the web), sets where to start (SeekTo, Pause) and calls Play(entry, config)
//     on the run's thread instead of RunProgram. Play is the run's clock itself, whatever
//     config.clock was; it hands the run's events to config.sinks as described below, and
//     returns the exit code of the run as it ended the last time.
//   - The viewer's commands (Pause, SeekTo, StepFrame, StepDelay, SetSpeed, Release, Stop) come
//     from any thread natively. They change the transport's state under its lock and Wake the
//     host's time; the run, waiting in Advance, sees them at once and acts on its own thread:
//     a pause holds it in its wait, a seek back ends the run (RunProgram returns) and Play
//     starts it again from power-on, a seek forward lets it run on unpaced to the target.
//   - In the browser the run has no thread of its own: it waits in Advance through ASYNCIFY
//     (HostTime::WaitUntil sleeps on a promise), so the page's own handlers run meanwhile and
//     call the same commands; Wake resolves the promise, and the run carries on from there in
//     the page's next turn. Nothing in here blocks except through HostTime.
//   - Facts() says where the run stands for an overlay or a bar, from any thread.
//
// What sinks see. A replay is the past, not something happening now, so:
//   - TimePassing, DelayCalled, ActStarted and StandardOutput reach the sinks only while the run
//     plays or holds, never during a replay. When a replay lands at T inside a wait's span
//     [from, to), the sinks get TimePassing(T, to): the device now holds the screen at T, so a
//     publisher publishes it as it would any span's. TransportListener::Shown says the same for
//     the end of the run, which has no span.
//   - ModeSet, ConsoleWrite and ConsoleNewLine (what the terminal shows) reach the sinks as they
//     happen until the viewer first pauses, seeks or steps. From then on they are kept, for the
//     run as it finally goes, and handed over when Play returns: a terminal gets the closing
//     message once, when the process ends, however often the viewer went past it.
//
// The end. A run the viewer has paused, sought or stepped that reaches its end (or ends at a
// break) is held there: Play waits, so that the viewer can still seek back, until Release or
// Stop. One the viewer never touched returns at its end as a run without a transport does.
//
// The break key is the runtime's (PressBreak): it ends the run at its next console write as
// ever. Any seek after it replays from power-on, which clears it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace platform {

// The host's own time, as the transport waits on it.
class HostTime {
 public:
  static constexpr int64_t kForever = INT64_MAX;
  virtual ~HostTime() = default;
  // Monotonic nanoseconds.
  virtual int64_t NowNs() = 0;
  // Called on the run's thread (never with the transport's lock held): returns at deadlineNs
  // (kForever: never by itself), or sooner once Wake is called. A Wake that came since the last
  // wait returned makes the next one return at once, so no command is missed.
  virtual void WaitUntil(int64_t deadlineNs) = 0;
  // From any thread (natively) or the page's handlers (browser).
  virtual void Wake() = 0;
};

// The host's monotonic clock, `speed` times faster (for tests that play a long run quickly):
// a timed wait that Wake cuts short, then a short spin to the deadline.
class SystemTime final : public HostTime {
 public:
  explicit SystemTime(int speed = 1);
  ~SystemTime() override;
  int64_t NowNs() override;
  void WaitUntil(int64_t deadlineNs) override;
  void Wake() override;

 private:
  struct State;
  State* state_;
  int speed_;
};

// The run as a whole, from one replay of it on the virtual clock (a survey), made when first
// wanted: up front when a command came before Play; else at the run's next wait after a command,
// or after MapSoon. A survey in the middle of a run plays the program from power-on, so the run
// is then replayed, quietly, to where it stood: a run playing comes back into the same wait on
// its own schedule, so that the viewer sees nothing of it unless the survey outlasts the wait.
struct RunMap {
  struct Wait {
    Ticks start;
    uint16_t ms;
  };
  struct Act {
    Ticks start;
    std::string name;
  };
  std::vector<Wait> delays;  // every Delay of the program, in order
  std::vector<Act> acts;
  Ticks end = 0;  // when the program ends
};

// The speeds, slowest first: 1/4, 1/2, 1, 2 and 4 times.
inline constexpr int kSpeedCount = 5;
inline constexpr int kNormalSpeed = 2;
// The speed's factor in quarters.
constexpr int SpeedQuarters(int speed) { return 1 << speed; }

// Where the run stands, for the viewer.
struct TransportFacts {
  Ticks time = 0;       // on the run's timeline
  int64_t frame = 0;    // display frame: floor(time * 125875 / 1796 / 1000)
  std::string act;      // "picture", "greetings", "finale", or "end" once the program has ended
  int wait = 0;         // 1-based number of the Delay whose span holds time (0 before the first)
  int waits = 0;        // how many there are in the run
  uint16_t waitMs = 0;  // that Delay's length
  bool paused = false;
  bool ended = false;      // held at the end of the run
  bool replaying = false;  // a seek is on its way
  bool studied = false;    // the viewer has paused, sought or stepped
  int speed = kNormalSpeed;
};

// Told of what the transport does, beside the sinks.
class TransportListener {
 public:
  virtual ~TransportListener() = default;
  // On the run's thread, once the device holds the screen at the new position without a span to
  // say so: the run reached its end (or a seek went past it).
  virtual void Shown() {}
  // From whichever thread made the change (the run's, or the viewer's command): the facts changed
  // (paused, resumed, a seek landed or began, the speed, the end reached).
  virtual void Moved() {}
};

class Transport final : public Clock {
 public:
  explicit Transport(HostTime& time);
  ~Transport() override;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // One listener, set before Play (nullptr: none).
  void Listen(TransportListener* listener) { listener_ = listener; }

  // Called on the run's thread: plays entry from power-on under config with this transport as
  // its clock, as long as the viewer keeps seeking back, and returns the last run's exit code
  // (Stop's, if stopped). Holds at the end once the viewer has touched it (see above).
  int Play(const std::function<void()>& entry, const RunConfig& config);

  // The viewer's commands; from any thread, before or during Play. Each but Resume and SetSpeed
  // counts as studying the run. A time past either end is clamped to it.
  void Pause();
  void Resume();
  void TogglePause();
  void SeekTo(Ticks time);
  void SeekBy(Ticks delta);
  void SeekToEnd();
  // One display frame (direction +1 or -1), paused: from time T, to (floor(T*f)+1)/f or
  // (ceil(T*f)-1)/f, f = 70.086 Hz.
  void StepFrame(int direction);
  // To the start of the next or the previous Delay of the program, paused.
  void StepDelay(int direction);
  // One of kSpeedCount speeds; a step is +1 or -1 from the one now.
  void SetSpeed(int speed);
  void StepSpeed(int direction);
  // Lets a held end go: Play returns.
  void Release();

  // Where the run stands; its wait and act need the map (none before it is made: wait 0, no act).
  TransportFacts Facts() const;
  // The run as the survey found it; empty before. Reading it asks for nothing.
  RunMap Map() const;
  bool Mapped() const;
  // Asks for the map without a command (for a timeline to draw): it is made at the run's next
  // wait. A back end asks once its first picture is shown, so that the survey delays no picture.
  void MapSoon();

  // Clock: the run's side.
  void Advance(Ticks dt) override;
  Ticks Now() const override;
  // Ends the play at once from any thread, held end and all, with code (the first code holds).
  void Stop(int code) override;

 private:
  class Relay;
  struct Kept;

  void Survey(const std::function<void()>& entry, const RunConfig& config);
  // With mutex_ held.
  bool MapDueLocked() const;
  void StepDelayLocked(int direction);
  Ticks PositionLocked(int64_t nowNs) const;
  void StartSegmentLocked(Ticks at);
  void SeekLocked(Ticks time);
  int64_t DeadlineLocked(Ticks t) const;
  bool Replaying() const;
  bool DefersRecords() const;
  void Notify();

  HostTime& time_;
  TransportListener* listener_ = nullptr;
  mutable std::mutex mutex_;
  RunMap map_;
  bool mapped_ = false;
  bool mapWanted_ = false;      // a command or MapSoon asked for the map
  int stepDelay_ = 0;           // a step by Delay asked before the map, +1 or -1
  bool quiet_ = false;          // the seek on its way only brings the run back after a survey
  int64_t surveyFromNs_ = 0;    // when the survey of a run in progress began
  bool keepBreak_ = false;      // the break key was pressed before a quiet replay
  int64_t lagAllowanceNs_ = 0;  // what a survey took, caught up on rather than taken for a hold-up
  Ticks timeline_ = 0;          // where the run's code stands: the end of its last wait
  Ticks spanFrom_ = 0;          // the wait in progress, while inSpan_
  Ticks spanTo_ = 0;
  bool inSpan_ = false;
  std::optional<Ticks> target_;  // a seek on its way
  bool rewind_ = false;          // the run must start again from power-on
  bool paused_ = false;
  bool ended_ = false;
  bool released_ = false;
  bool studied_ = false;
  std::optional<int> stop_;
  int speed_ = kNormalSpeed;
  Ticks held_ = 0;       // the position while paused, replaying or ended
  Ticks segmentAt_ = 0;  // the timeline time at segmentNs_, when playing began there
  int64_t segmentNs_ = 0;
  Relay* relay_ = nullptr;  // the sinks of the play in progress
  size_t delivered_ = 0;    // record events the sinks have had, counted over every run
};

// Time as the viewer reads it: m:ss.mmm (the milliseconds rounded down).
std::string FormatTime(Ticks time);
// Reads a time the viewer wrote as intro-tool reads one: seconds ("83.5"), m:ss ("1:23.500") or
// h:mm:ss, up to nine decimals, rounded to the nearest tick; false for anything else (a sign,
// empty, junk, 60 or more after a colon).
bool ParseTime(std::string_view text, Ticks& time);
// The facts in one line: "1:23.500  frame 5,852  greetings  wait 1,204 of 3,719: 20 ms", then
// "paused" or the speed when it is not 1.
std::string DescribeFacts(const TransportFacts& facts);

}  // namespace platform
