// The transport's words: times and where the run stands, as the viewer reads and writes them.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/transport.h"

namespace platform {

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
