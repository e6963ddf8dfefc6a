// The headless run on the default data set, as intro-tool trace plays it and with nothing watching.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "intro/acts.h"
#include "lib/run/trace.h"
#include "platform/harness.h"
#include "platform/host.h"

namespace {

// The default data set sits in data/ next to the programs at the top of the build.
int OpenDataDir() {
  const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data";
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void BM_TraceWholeRun(benchmark::State& state) {
  const int dir = OpenDataDir();
  if (dir < 0) {
    state.SkipWithError("no data set in the build (data/)");
    return;
  }
  tool::TraceOptions options;
  options.dataDir = dir;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    const int code = tool::RunTrace(options, [&](std::string_view line) { bytes += line.size(); });
    if (code != 0) state.SkipWithError("the run did not play through");
  }
  state.counters["trace_bytes"] = static_cast<double>(bytes);
  close(dir);
}
BENCHMARK(BM_TraceWholeRun)->Unit(benchmark::kMillisecond);

// The same run with no sink at all: what the timeline's drawing costs by itself.
void BM_VirtualRunNoSinks(benchmark::State& state) {
  const int dir = OpenDataDir();
  if (dir < 0) {
    state.SkipWithError("no data set in the build (data/)");
    return;
  }
  for (auto _ : state) {
    platform::Harness run;
    run.ReadDataFrom(dir);
    if (run.Play(&IntroMain) != 0) state.SkipWithError("the run did not play through");
  }
  close(dir);
}
BENCHMARK(BM_VirtualRunNoSinks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
