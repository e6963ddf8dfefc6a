// The contract between a run, its back end and its host: a stopped run ends at its wait, a stopped back end plays
// again.
#include "platform/backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "platform/template/template_backend.h"
#include "platform/vga.h"

namespace {

using std::chrono::steady_clock;
using namespace std::chrono_literals;

// Says when the run has come to its first Delay, the wait that a stop from another thread is
// to cut short.
class FirstDelay final : public platform::Sink {
 public:
  void DelayCalled(uint16_t) override {
    if (!reached_.exchange(true)) promise_.set_value();
  }
  void Wait() { reached_future_.wait(); }

 private:
  std::atomic<bool> reached_{false};
  std::promise<void> promise_;
  std::shared_future<void> reached_future_ = promise_.get_future().share();
};

// A minute's wait, then a code of its own: a run that ends with 7, or takes a minute, was not
// stopped.
void MinuteThenSeven() {
  Delay(60000);
  Halt(7);
}

platform::RunConfig ConfigOn(platform::Clock& clock, platform::Sink& sink) {
  static platform::Sink* sinks[1];
  sinks[0] = &sink;
  platform::RunConfig config;
  config.clock = &clock;
  config.sinks = sinks;
  return config;
}

TEST(ClockStop, ARunEndsAtItsWaitWithTheFirstStopsCode) {
  struct Case {
    const char* name;
    bool real;
    bool inTheWait;  // else before the run
  };
  for (const Case& c :
       {Case{"virtual clock, stopped before the run", false, false},
        Case{"real clock, stopped before the run", true, false}, Case{"real clock, stopped in its wait", true, true}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<platform::Clock> clock;
    if (c.real) {
      clock = std::make_unique<platform::RealClock>();
    } else {
      clock = std::make_unique<platform::VirtualClock>();
    }
    FirstDelay delay;
    const platform::RunConfig config = ConfigOn(*clock, delay);
    const auto stop = [&] {
      clock->Stop(143);
      clock->Stop(9);
    };
    if (!c.inTheWait) stop();
    std::thread stopper;
    if (c.inTheWait)
      stopper = std::thread([&] {
        delay.Wait();
        stop();
      });
    const auto start = steady_clock::now();
    EXPECT_EQ(platform::RunProgram(&MinuteThenSeven, config), 143);
    if (stopper.joinable()) stopper.join();
    EXPECT_LT(steady_clock::now() - start, 30s) << "the minute's wait was not cut short";
    // The stop holds for every later wait too, with the first stop's code.
    try {
      clock->Advance(1);
      ADD_FAILURE() << "a stopped clock advanced";
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(exit.code, 143);
    }
  }
}

TEST(Backend, PlayReturnsAndAStoppedBackEndPlaysAgain) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<platform::Backend>()> open;
  };
  const Case cases[] = {
      {"headless", [] { return platform::OpenHeadless(); }},
      {"template",
       []() -> std::unique_ptr<platform::Backend> {
         std::string error;
         return platform::OpenTemplate(platform::TemplateOptions{}, error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<platform::Backend> backend = c.open();
    ASSERT_TRUE(backend);
    FirstDelay unwatched;
    {
      // A whole play: the program's own code.
      platform::VirtualClock clock;
      EXPECT_EQ(backend->Play(&MinuteThenSeven, ConfigOn(clock, unwatched)), 7);
    }
    {
      // Stopped from another thread in the middle of its wait: at once, with Stop's code.
      platform::RealClock clock;
      FirstDelay delay;
      std::thread host([&] {
        delay.Wait();
        backend->Stop(143);
      });
      const auto start = steady_clock::now();
      EXPECT_EQ(backend->Play(&MinuteThenSeven, ConfigOn(clock, delay)), 143);
      host.join();
      EXPECT_LT(steady_clock::now() - start, 30s) << "Stop did not cut the wait short";
    }
    {
      // A stop between plays ends the next as it begins, without running the program.
      backend->Stop(130);
      bool ran = false;
      platform::VirtualClock clock;
      EXPECT_EQ(backend->Play([&] { ran = true; }, ConfigOn(clock, unwatched)), 130);
      EXPECT_FALSE(ran);
    }
    {
      // And the play after that is whole again.
      platform::VirtualClock clock;
      EXPECT_EQ(backend->Play(&MinuteThenSeven, ConfigOn(clock, unwatched)), 7);
    }
  }
}

TEST(TemplateBackend, DrawsTheScreenThroughTheDacAt4To3InBlackBars) {
  std::string error;
  platform::TemplateOptions none;
  none.width = 0;
  EXPECT_FALSE(platform::OpenTemplate(none, error));
  EXPECT_FALSE(error.empty());

  // 800x480: the 4:3 picture is 640 wide, between bars of 80.
  platform::TemplateOptions options;
  options.width = 800;
  options.height = 480;
  std::unique_ptr<platform::TemplateBackend> backend = platform::OpenTemplate(options, error);
  ASSERT_TRUE(backend) << error;
  platform::VirtualClock clock;
  FirstDelay unwatched;
  const auto entry = [] {
    SetVideoMode(vga::kModeGraphics);
    PortOut(kDacWriteIndexPort, 1);
    PortOut(kDacDataPort, 63);
    PortOut(kDacDataPort, 0);
    PortOut(kDacDataPort, 21);
    for (std::size_t i = 0; i < kVisibleBytes; ++i) VideoMemory[i] = 1;
    Delay(10);
  };
  EXPECT_EQ(backend->Play(entry, ConfigOn(clock, unwatched)), 0);
  const auto at = [&](int x, int y) { return backend->pixels()[static_cast<std::size_t>(y * 800 + x)]; };
  const uint32_t red = 0xFF000000u | 255u << 16 | vga::LevelTo8Bit(21);
  EXPECT_EQ(at(400, 240), red);
  EXPECT_EQ(at(80, 0), red);
  EXPECT_EQ(at(719, 479), red);
  EXPECT_EQ(at(79, 240), 0xFF000000u);
  EXPECT_EQ(at(720, 240), 0xFF000000u);
}

}  // namespace
