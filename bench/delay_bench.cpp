// Delay on the real clock: how late each wait ends against its own deadline, and what it costs.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/harness.h"
#include "platform/host.h"
#include "platform/runtime.h"

namespace {

int64_t ProcessCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A thousand Delay(ms) calls back to back, as the typing and the fades make them. The clock
// keeps an absolute schedule, so each wait's deadline is the start plus the sum of the waits.
void BM_DelayOvershoot(benchmark::State& state) {
  const auto ms = static_cast<uint16_t>(state.range(0));
  constexpr int kCalls = 1000;
  std::vector<int64_t> overshootNs;
  overshootNs.reserve(kCalls);
  int64_t cpuNs = 0;
  int64_t wallNs = 0;
  for (auto _ : state) {
    overshootNs.clear();
    const int64_t startNs = platform::RealClock::MonotonicNs();
    platform::RealClock clock;
    platform::Harness run;
    run.RunOn(clock).Bind();
    const int64_t cpuStart = ProcessCpuNs();
    for (int i = 0; i < kCalls; ++i) {
      Delay(ms);
      const int64_t deadline = startNs + platform::TicksToNs(clock.Now());
      overshootNs.push_back(platform::RealClock::MonotonicNs() - deadline);
    }
    cpuNs += ProcessCpuNs() - cpuStart;
    wallNs += platform::RealClock::MonotonicNs() - startNs;
    run.Unbind();
  }
  std::sort(overshootNs.begin(), overshootNs.end());
  double sum = 0;
  for (int64_t o : overshootNs) sum += static_cast<double>(o);
  state.counters["mean_us"] = sum / static_cast<double>(overshootNs.size()) / 1000.0;
  state.counters["p99_us"] = static_cast<double>(overshootNs[overshootNs.size() * 99 / 100]) / 1000.0;
  state.counters["max_us"] = static_cast<double>(overshootNs.back()) / 1000.0;
  state.counters["cpu_pct"] = 100.0 * static_cast<double>(cpuNs) / static_cast<double>(wallNs);
}

BENCHMARK(BM_DelayOvershoot)->Arg(5)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
