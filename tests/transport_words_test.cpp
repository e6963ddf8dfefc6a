// The transport's words: times as the viewer writes them (the same ticks as intro-tool's), and
// where the run stands as the window and the page say it.
#include <gtest/gtest.h>

#include <optional>

#include "lib/run/timing.h"
#include "platform/clock.h"
#include "platform/transport.h"

namespace test {
namespace {

using platform::kTicksPerMs;
using platform::kTicksPerSecond;
using platform::kTicksPerVgaFrame;
using platform::Ticks;

TEST(TransportWords, TimesAsTheViewerWritesThem) {
  struct Case {
    const char* text;
    bool ok;
    Ticks ticks;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"83.5", true, 83 * kTicksPerSecond + kTicksPerSecond / 2},
      {"1:23.500", true, 83 * kTicksPerSecond + kTicksPerSecond / 2},
      {"1:23", true, 83 * kTicksPerSecond},
      {"0.001", true, kTicksPerMs},
      {"0.000000001", true, 0},
      {"0.000000004", true, 1},
      {"1:2", true, 62 * kTicksPerSecond},
      {"1:00:00.5", true, 3600 * kTicksPerSecond + kTicksPerSecond / 2},
      {"12.", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"x", false, 0},
      {"", false, 0},
      {"1:60", false, 0},
      {"1:2.5:3", false, 0},
      {"1:2:3:4", false, 0},
      {"1.0000000001", false, 0},
      {" 1", false, 0},
  };
  for (const Case& c : cases) {
    Ticks t = -1;
    EXPECT_EQ(platform::ParseTime(c.text, t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(t, c.ticks) << c.text;
      // The same tick as intro-tool's shot takes for it.
      EXPECT_EQ(tool::ParseTime(c.text), std::optional<Ticks>(t)) << c.text;
    }
  }
  EXPECT_EQ(platform::FormatTime(83 * kTicksPerSecond + kTicksPerSecond / 2), "1:23.500");
  EXPECT_EQ(platform::FormatTime(kTicksPerMs - 1), "0:00.000");
  platform::TransportFacts facts;
  facts.time = 83 * kTicksPerSecond + kTicksPerSecond / 2;
  facts.frame = facts.time / kTicksPerVgaFrame;
  facts.act = "greetings";
  facts.wait = 1204;
  facts.waits = 3719;
  facts.waitMs = 20;
  facts.paused = true;
  EXPECT_EQ(platform::DescribeFacts(facts), "1:23.500  frame 5,852  greetings  wait 1,204 of 3,719: 20 ms  paused");
}

}  // namespace
}  // namespace test
