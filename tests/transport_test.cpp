// The transport over a whole run of the default data: pauses, seeks, steps, speed, what sinks see.
#include "platform/transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "intro/acts.h"
#include "platform/crc32.h"
#include "platform/harness.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "test_support.h"
#include "transport_support.h"

namespace test {
namespace {

TEST(Transport, PausedAndResumedRunMakesTheSameTraceAndTerminalOutput) {
  DataDir data;
  const Reference plain = PlainRun(data.fd());
  ASSERT_GT(plain.trace.waits.size(), 1000u);
  Play play(data.fd());
  int pauses = 0;
  // Paused at every 300th wait, resumed when the transport idles; released at the end.
  play.trace.onDelay = [&](size_t n) {
    if (n % 300 == 0) {
      play.transport.Pause();
      ++pauses;
    }
  };
  play.time.idle = [&] {
    if (play.transport.Facts().ended) {
      play.transport.Release();
    } else {
      play.transport.Resume();
    }
  };
  EXPECT_EQ(play.Run(), plain.code);
  EXPECT_GT(pauses, 5);
  EXPECT_EQ(play.trace.waits, plain.trace.waits);
  EXPECT_EQ(play.trace.acts, plain.trace.acts);
  // The terminal's events came once each, the closing text with them, after the end was held.
  EXPECT_EQ(play.trace.modes, plain.trace.modes);
  EXPECT_EQ(play.trace.console, plain.trace.console);
  EXPECT_FALSE(plain.trace.console.empty());
  // The pauses took no host time; the run took its own length.
  EXPECT_NEAR(static_cast<double>(play.time.waitedNs), static_cast<double>(platform::TicksToNs(plain.end)), 1e6);
}

TEST(Transport, EverySeekShowsTheShotAtItsTime) {
  DataDir data;
  const Reference plain = PlainRun(data.fd());
  // Out of order, so that seeks go back (a replay from power-on) and forward (running on), and
  // onto the edges of spans: a Delay's start, a tick before it, the end and past it.
  Play probe(data.fd());
  probe.time.idle = [&] { probe.transport.Stop(1); };
  probe.transport.Pause();
  probe.Run();
  const platform::RunMap map = probe.transport.Map();
  ASSERT_EQ(map.end, plain.end);
  const std::vector<Ticks> times = {90 * kTicksPerSecond,
                                    map.delays[1500].start,
                                    map.delays[1500].start - 1,
                                    20 * kTicksPerSecond + 37,
                                    map.end,
                                    5 * kTicksPerSecond / 2,
                                    map.end - kTicksPerMs,
                                    map.end + kTicksPerSecond,
                                    0,
                                    map.delays[3000].start + 3,
                                    60 * kTicksPerSecond,
                                    45 * kTicksPerSecond};
  std::vector<vga::Snapshot> shots;
  for (Ticks t : times) shots.push_back(ShotAt(data.fd(), std::min(t, map.end)));

  Play play(data.fd());
  size_t next = 0;
  play.transport.Pause();
  play.transport.SeekTo(times[0]);
  play.time.idle = [&] {
    vga::Snapshot now;
    vga::TakeSnapshot(now);
    const platform::TransportFacts facts = play.transport.Facts();
    EXPECT_EQ(facts.time, std::min(times[next], map.end)) << "seek " << next;
    EXPECT_TRUE(SameScreen(now, shots[next])) << "seek " << next << " to " << times[next];
    if (++next == times.size()) {
      play.transport.Stop(7);
    } else {
      play.transport.SeekTo(times[next]);
    }
  };
  EXPECT_EQ(play.Run(), 7);
  EXPECT_EQ(next, times.size());
  // No replay reached the sinks: each landing is one span, and the terminal's events wait for the end.
  EXPECT_EQ(play.trace.spans, static_cast<int>(times.size()) - 2);  // the end and past it have no span
  EXPECT_TRUE(play.trace.acts.empty());
  EXPECT_TRUE(play.trace.modes.empty());
}

// The survey waits until the map is wanted: an untouched run's first wait comes before it. Asked
// for in the middle of a run, it leaves the run as it was: the same waits, events and spans, on
// the same schedule. A step by Delay asked before the map lands on the next Delay all the same.
TEST(Transport, TheRunIsMappedWhenFirstWantedAndTheSurveyLeavesItAlone) {
  DataDir data;
  const Reference plain = PlainRun(data.fd());
  Play untouched(data.fd());
  bool mappedAtFirstWait = true;
  untouched.trace.onDelay = [&](size_t n) {
    if (n == 1) mappedAtFirstWait = untouched.transport.Mapped();
  };
  EXPECT_EQ(untouched.Run(), plain.code);
  EXPECT_FALSE(mappedAtFirstWait);
  EXPECT_FALSE(untouched.transport.Mapped());

  Play asked(data.fd());
  platform::RunMap map;
  platform::TransportFacts facts;
  asked.trace.onDelay = [&](size_t n) {
    if (n == 400) asked.transport.MapSoon();
    if (n == 401) {
      map = asked.transport.Map();
      facts = asked.transport.Facts();
    }
  };
  EXPECT_EQ(asked.Run(), plain.code);
  EXPECT_EQ(map.end, plain.end);
  EXPECT_EQ(map.delays.size(), plain.trace.waits.size());
  EXPECT_EQ(facts.wait, 401);
  EXPECT_EQ(facts.act, "picture");
  EXPECT_FALSE(facts.studied);
  EXPECT_EQ(asked.trace.waits, plain.trace.waits);
  EXPECT_EQ(asked.trace.acts, untouched.trace.acts);
  EXPECT_EQ(asked.trace.modes, untouched.trace.modes);
  EXPECT_EQ(asked.trace.console, untouched.trace.console);
  EXPECT_EQ(asked.trace.spans, untouched.trace.spans);
  EXPECT_EQ(asked.time.waitedNs, untouched.time.waitedNs);

  Play step(data.fd());
  Ticks askedAt = -1;
  step.trace.onDelay = [&](size_t n) {
    if (n == 10) {
      askedAt = step.transport.Facts().time;
      step.transport.StepDelay(+1);
    }
  };
  step.time.idle = [&] {
    const platform::TransportFacts landed = step.transport.Facts();
    EXPECT_TRUE(landed.paused);
    EXPECT_EQ(landed.time, step.transport.Map().delays[10].start);
    EXPECT_EQ(landed.wait, 11);
    step.transport.Stop(5);
  };
  EXPECT_EQ(step.Run(), 5);
  EXPECT_EQ(askedAt, map.delays[9].start);

  // The break key pressed before the survey still ends the run: a quiet replay is no seek.
  Play broken(data.fd());
  broken.trace.onDelay = [&](size_t n) {
    if (n == 5) platform::PressBreak();
    if (n == 6) broken.transport.MapSoon();
  };
  EXPECT_EQ(broken.Run(), 255);
  EXPECT_TRUE(broken.transport.Mapped());
}

TEST(Transport, StepsByDisplayFrameAndByDelay) {
  DataDir data;
  Play play(data.fd());
  const Ticks f = kTicksPerVgaFrame;
  struct Step {
    std::function<void()> command;
    std::function<Ticks(Ticks, const platform::RunMap&)> expect;
  };
  const auto nextDelay = [](Ticks t, const platform::RunMap& map) {
    for (const auto& d : map.delays)
      if (d.start > t) return d.start;
    return map.end;
  };
  const auto previousDelay = [](Ticks t, const platform::RunMap& map) {
    Ticks last = 0;
    for (const auto& d : map.delays)
      if (d.start < t) last = d.start;
    return last;
  };
  auto& tr = play.transport;
  // From 10 s + a third of a frame (mid-frame), then from frame boundaries, both ways.
  const std::vector<Step> steps = {
      {[&] { tr.StepFrame(+1); }, [&](Ticks t, const auto&) { return (t / f + 1) * f; }},
      {[&] { tr.StepFrame(+1); }, [&](Ticks t, const auto&) { return (t / f + 1) * f; }},
      {[&] { tr.StepFrame(-1); }, [&](Ticks t, const auto&) { return ((t + f - 1) / f - 1) * f; }},
      {[&] { tr.SeekBy(f / 3); }, [&](Ticks t, const auto&) { return t + f / 3; }},
      {[&] { tr.StepFrame(-1); }, [&](Ticks t, const auto&) { return ((t + f - 1) / f - 1) * f; }},
      {[&] { tr.StepDelay(+1); }, nextDelay},
      {[&] { tr.StepDelay(+1); }, nextDelay},
      {[&] { tr.StepDelay(-1); }, previousDelay},
      {[&] { tr.SeekBy(kTicksPerMs); }, [&](Ticks t, const auto&) { return t + kTicksPerMs; }},
      {[&] { tr.StepDelay(-1); }, previousDelay},
      {[&] { tr.SeekTo(0); }, [&](Ticks, const auto&) { return Ticks{0}; }},
      {[&] { tr.StepFrame(-1); }, [&](Ticks, const auto&) { return Ticks{0}; }},
      {[&] { tr.StepDelay(-1); }, [&](Ticks, const auto&) { return Ticks{0}; }},
  };
  size_t done = 0;
  Ticks before = 0;
  tr.Pause();
  tr.SeekTo(10 * kTicksPerSecond + f / 3);
  play.time.idle = [&] {
    const platform::TransportFacts facts = tr.Facts();
    EXPECT_TRUE(facts.paused);
    if (done > 0) {
      EXPECT_EQ(facts.time, steps[done - 1].expect(before, tr.Map())) << "step " << done;
    }
    if (done == steps.size()) return tr.Stop(3);
    before = facts.time;
    steps[done++].command();
  };
  EXPECT_EQ(play.Run(), 3);
  EXPECT_EQ(done, steps.size());
}

TEST(Transport, SpeedScalesTheHostTimeAndLeavesTheTimeline) {
  DataDir data;
  const Reference plain = PlainRun(data.fd());
  for (int speed : {0, 2, 4}) {
    Play play(data.fd());
    play.transport.SetSpeed(speed);
    EXPECT_EQ(play.Run(), plain.code) << speed;
    EXPECT_EQ(play.trace.waits, plain.trace.waits) << speed;
    // Not studied: the run returned at its end, the terminal's events live.
    EXPECT_EQ(play.trace.console, plain.trace.console) << speed;
    const double expected = static_cast<double>(platform::TicksToNs(plain.end)) * 4 / platform::SpeedQuarters(speed);
    EXPECT_NEAR(static_cast<double>(play.time.waitedNs), expected, expected * 1e-4) << speed;
  }
}

TEST(Transport, BreakEndsTheRunAndASeekAfterItReplaysWithoutIt) {
  DataDir data;
  const Reference plain = PlainRun(data.fd());
  // Unstudied: the run ends at its first console write, as it would with no transport.
  {
    Play play(data.fd());
    play.trace.onDelay = [](size_t n) {
      if (n == 10) platform::PressBreak();
    };
    EXPECT_EQ(play.Run(), 255);
    EXPECT_NE(play.trace.console.find("^C"), std::string::npos);
  }
  // Studied: the end is held; a seek back replays without the break and ends as the plain run.
  Play play(data.fd());
  int ends = 0;
  play.trace.onDelay = [&](size_t n) {
    if (n == 10 && ends == 0) {
      play.transport.Pause();
      platform::PressBreak();
      play.transport.Resume();
    }
  };
  play.time.idle = [&] {
    const platform::TransportFacts facts = play.transport.Facts();
    if (!facts.ended) return play.transport.Resume();
    if (ends++ == 0) return play.transport.SeekTo(plain.end - 5 * kTicksPerSecond);
    if (facts.paused) return play.transport.Resume();
    play.transport.Release();
  };
  EXPECT_EQ(play.Run(), plain.code);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(play.trace.console, plain.trace.console);
  EXPECT_EQ(play.trace.modes, plain.trace.modes);
}

// A run that ends in a runtime error (its second picture missing), studied and sought back over
// the error twice: the message reaches standard output once, as the plain run writes it, and
// no replay writes it again.
TEST(Transport, ARuntimeErrorsMessageIsWrittenOnceHoweverOftenItIsReplayed) {
  ScratchDir set;
  for (const char* name : {"data.000", "data.001"}) {
    std::filesystem::copy_file(DefaultDataDir() / name, set.path() / name);
  }
  std::string plainOutput;
  platform::Harness harness;
  harness.ReadDataFrom(set.fd()).PaceMelt().OnOutput([&](std::string_view text) { plainOutput.append(text); });
  const int plainCode = harness.Play(&IntroMain);
  ASSERT_NE(plainCode, 0);
  ASSERT_NE(plainOutput.find("Runtime error"), std::string::npos);

  Play play(set.fd());
  std::string output;
  play.config.writeStdout = [&](std::string_view text) { output.append(text); };
  play.transport.Pause();
  int ends = 0;
  play.time.idle = [&] {
    const platform::TransportFacts facts = play.transport.Facts();
    if (!facts.ended) return play.transport.Resume();
    if (ends++ < 2) return play.transport.SeekTo(0);
    play.transport.Release();
  };
  EXPECT_EQ(play.Run(), plainCode);
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(output, plainOutput);
}

TEST(Transport, StopEndsAHeldEndAndAPause) {
  DataDir data;
  for (bool atEnd : {false, true}) {
    Play play(data.fd());
    play.transport.Pause();
    if (atEnd) play.transport.SeekToEnd();
    play.time.idle = [&] { play.transport.Stop(42); };
    EXPECT_EQ(play.Run(), 42) << atEnd;
    EXPECT_EQ(play.transport.Facts().ended, atEnd);
    // Stopped, the kept events of the terminal are not handed over.
    EXPECT_TRUE(play.trace.console.empty());
  }
}

// Natively the commands come from another thread (the window's display thread) and must wake
// the run's wait, whether it sleeps with no deadline (paused) or towards one.
TEST(Transport, CommandsFromAnotherThreadWakeTheRunsWait) {
  DataDir data;
  platform::SystemTime time;
  platform::Transport transport(time);
  platform::RunConfig config;
  config.dataDir = data.fd();
  config.writeStdout = [](std::string_view) {};
  transport.Pause();
  transport.SeekTo(50 * kTicksPerSecond);
  int code = -1;
  std::thread run([&] { code = transport.Play(&IntroMain, config); });
  const auto waitFor = [&](const std::function<bool(const platform::TransportFacts&)>& done) {
    for (int i = 0; i < 2000; ++i) {
      if (done(transport.Facts())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  const auto landedAt = [](Ticks t) {
    return [t](const platform::TransportFacts& f) { return !f.replaying && f.waits > 0 && f.time == t; };
  };
  EXPECT_TRUE(waitFor(landedAt(50 * kTicksPerSecond)));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(transport.Facts().time, 50 * kTicksPerSecond) << "a pause holds the time";
  transport.SeekTo(20 * kTicksPerSecond);  // back: a replay from power-on
  EXPECT_TRUE(waitFor(landedAt(20 * kTicksPerSecond)));
  transport.Resume();
  EXPECT_TRUE(waitFor([](const auto& f) { return f.time > 20 * kTicksPerSecond + 10 * kTicksPerMs; }));
  transport.Stop(5);
  run.join();
  EXPECT_EQ(code, 5);
}

}  // namespace
}  // namespace test
