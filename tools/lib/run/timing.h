// Times and rates of a capture: frame times on the timeline, and the forms users write them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace tool {

using platform::Ticks;

// Frames a second as a fraction num / den.
struct Rate {
  int64_t num = 125875;
  int64_t den = 1796;
};
// The mode-13h refresh: 25.175 MHz / (800 x 449) = 125,875 / 1,796 = 70.086 Hz.
inline constexpr Rate kVgaRate{125875, 1796};

// The tick in which frame k's time, k * den / num seconds, falls. The screen is steady
// within a tick, so the frame shows the screen of that tick.
Ticks FrameTicks(int64_t k, Rate rate);
// The first frame whose time is at or after t.
int64_t FirstFrameAtOrAfter(Ticks t, Rate rate);

// "12", "12.5", "1:02.250" or "1:02:03.5": seconds, or minutes and seconds, or hours too;
// rounded to the nearest tick. Nothing for anything else.
std::optional<Ticks> ParseTime(std::string_view text);
// "1:02.250", or "1:02:03.500" past an hour.
std::string FormatTime(Ticks t);
// "30", "60000/1001" or "29.97"; nothing unless it is above 0.
std::optional<Rate> ParseRate(std::string_view text);
// "640x480"; nothing unless both are 1 to 16384.
bool ParseSize(std::string_view text, int& width, int& height);

// A span of frames at rate in microseconds, rounded to the nearest (for container durations).
int64_t FramesToMicroseconds(int64_t frames, Rate rate);

}  // namespace tool
