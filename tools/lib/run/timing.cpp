// Frame times, and times, rates and sizes parsed from the command line.
#include "lib/run/timing.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <numeric>
#include <vector>

namespace tool {
namespace {

// Converts between frame numbers, clock ticks and microseconds, and turns command-line text into
// times, rates and sizes and back. A rate stays an exact fraction throughout, and products are
// formed in 128 bits before the one division, so long runs gather no rounding drift. FrameTicks
// rounds down and FirstFrameAtOrAfter rounds up, which makes them agree: the frame the second
// returns falls in tick t or later. The parsers refuse text they cannot read to its end, and
// ParseTime builds its result from ParseSeconds, one call for each part between colons.
__extension__ using Int128 = __int128;

constexpr Ticks kTicksPerSecond = platform::kTicksPerSecond;

// One component of a time, digits only, with an optional fraction; value in ticks.
std::optional<Int128> ParseSeconds(std::string_view text, bool allowFraction) {
  if (text.empty()) return std::nullopt;
  Int128 whole = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    whole = whole * 10 + (text[i] - '0');
    // Checked after each digit, so a digit string of any length is refused long before the 128-bit
    // value could overflow.
    if (whole > 1'000'000'000) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  Int128 ticks = whole * kTicksPerSecond;
  if (i < text.size()) {
    // A point needs digits on both sides: "5." ends here, and ".5" was refused above because i was
    // 0.
    if (!allowFraction || i + 1 == text.size()) return std::nullopt;
    Int128 numerator = 0;
    Int128 denominator = 1;
    for (std::size_t j = i + 1; j < text.size(); ++j) {
      if (text[j] < '0' || text[j] > '9') return std::nullopt;
      // Fifteen fraction digits are kept; later ones are still checked to be digits but no longer
      // change the value.
      if (denominator < 1'000'000'000'000'000) {
        numerator = numerator * 10 + (text[j] - '0');
        denominator *= 10;
      }
    }
    // Adding half the divisor rounds to the nearest tick. For "12.5" numerator is 5 and
    // denominator 10, which adds half of kTicksPerSecond.
    ticks += (numerator * kTicksPerSecond * 2 + denominator) / (denominator * 2);
  }
  return ticks;
}

}  // namespace

Ticks FrameTicks(int64_t k, Rate rate) {
  return static_cast<Ticks>(static_cast<Int128>(k) * kTicksPerSecond * rate.den / rate.num);
}

int64_t FirstFrameAtOrAfter(Ticks t, Rate rate) {
  // Frame 0 is the earliest answer, so times before the start give it too.
  if (t <= 0) return 0;
  const Int128 numerator = static_cast<Int128>(t) * rate.num;
  const Int128 denominator = static_cast<Int128>(kTicksPerSecond) * rate.den;
  // Adding denominator - 1 makes the division round up, while an exact multiple stays on its own
  // frame.
  return static_cast<int64_t>((numerator + denominator - 1) / denominator);
}

std::optional<Ticks> ParseTime(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    // An empty part, as in "1::2" or an empty text, is kept here and refused by ParseSeconds.
    parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 3) return std::nullopt;
  Int128 ticks = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    auto value = ParseSeconds(parts[i], last);
    if (!value) return std::nullopt;
    // Minutes and seconds after a colon stay below 60.
    if (i > 0 && *value >= 60 * static_cast<Int128>(kTicksPerSecond)) return std::nullopt;
    // Each further part moves the earlier ones up by a factor of 60: "1:02.250" gives 1 * 60 +
    // 2.25 = 62.25 seconds in ticks. The first part has no limit of 60, so "90:00" is ninety
    // minutes.
    ticks = ticks * 60 + *value;
  }
  // Stopping at a quarter of the 64-bit range leaves callers room to add times together.
  if (ticks > std::numeric_limits<int64_t>::max() / 4) return std::nullopt;
  return static_cast<Ticks>(ticks);
}

std::string FormatTime(Ticks t) {
  // Parts of a millisecond are cut off, not rounded. 3,723,500 ms gives 1 hour, 62 % 60 = 2
  // minutes and 3723 % 60 = 3 seconds, printed as "1:02:03.500".
  const int64_t ms = t / platform::kTicksPerMs;
  const int64_t hours = ms / 3'600'000;
  const int64_t minutes = ms / 60'000 % 60;
  const int64_t seconds = ms / 1000 % 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds), static_cast<long long>(ms % 1000));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds), static_cast<long long>(ms % 1000));
  }
  return text;
}

std::optional<Rate> ParseRate(std::string_view text) {
  const auto whole = [](std::string_view s) -> std::optional<int64_t> {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops quietly at the first character it cannot use, so the end is compared as
    // well, which refuses "30fps".
    if (ec != std::errc() || end != s.data() + s.size() || v <= 0 || v > 1'000'000'000) return std::nullopt;
    return v;
  };
  Rate rate;
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    auto num = whole(text.substr(0, slash));
    auto den = whole(text.substr(slash + 1));
    if (!num || !den) return std::nullopt;
    rate = Rate{*num, *den};
  } else if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6) return std::nullopt;
    auto intPart = dot == 0 ? std::optional<int64_t>(0) : std::nullopt;
    if (dot > 0) {
      int64_t v = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + dot, v);
      if (ec != std::errc() || end != text.data() + dot || v < 0 || v > 1'000'000) return std::nullopt;
      intPart = v;
    }
    int64_t f = 0;
    const auto [end, ec] = std::from_chars(fraction.data(), fraction.data() + fraction.size(), f);
    if (ec != std::errc() || end != fraction.data() + fraction.size() || fraction[0] == '-' || fraction[0] == '+') {
      return std::nullopt;
    }
    int64_t scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    // The decimal becomes an exact fraction: "29.97" has scale 100 and gives 29 * 100 + 97 = 2997
    // over 100.
    rate = Rate{*intPart * scale + f, scale};
    // A rate of zero must not get out, because the frame functions divide by num.
    if (rate.num <= 0) return std::nullopt;
  } else {
    auto num = whole(text);
    if (!num) return std::nullopt;
    rate = Rate{*num, 1};
  }
  // Lowest terms keep later products small: "12.50" arrives as 1250/100 and leaves as 25/2.
  const int64_t g = std::gcd(rate.num, rate.den);
  return Rate{rate.num / g, rate.den / g};
}

bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  const auto number = [](std::string_view s, int& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out >= 1 && out <= 16384;
  };
  // The outputs are written as they are parsed, so width may already have changed when the height
  // fails.
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

int64_t FramesToMicroseconds(int64_t frames, Rate rate) {
  // Doubling both sides and adding rate.num rounds to the nearest: 2 frames at 30/1 give 4,000,030
  // / 60 = 66,667. Convert a whole span at once, since summing rounded single frames would drift.
  return static_cast<int64_t>((static_cast<Int128>(frames) * rate.den * 1'000'000 * 2 + rate.num) / (2 * rate.num));
}

}  // namespace tool
