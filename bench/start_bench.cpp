// How soon after the program starts a Ctrl+C is its break key rather than the end of the process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// intro-virtual sits next to the benchmarks, its data set in data/; it is the intro's own
// application code and links what the intro links, on a clock fast enough to end in a moment.
const std::filesystem::path kBuild = std::filesystem::read_symlink("/proc/self/exe").parent_path();

// Starts the program with no display and no terminal, sends it SIGINT after `us`
// microseconds, and says whether the signal ended it (rather than being its break key).
bool KilledBySigint(long us) {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);
  const std::string program = (kBuild / "intro-virtual").string();
  const std::string data = (kBuild / "data").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setsid();  // no controlling terminal
    char* argv[] = {const_cast<char*>("intro-virtual"),
                    const_cast<char*>("--speed"),
                    const_cast<char*>("10000"),
                    const_cast<char*>("--no-window"),
                    const_cast<char*>("--data"),
                    const_cast<char*>(data.c_str()),
                    nullptr};
    execve(program.c_str(), argv, env.data());
    _exit(127);
  }
  const timespec wait{0, us * 1000};
  nanosleep(&wait, nullptr);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
}

void BM_SigintAfterStart(benchmark::State& state) {
  if (!std::filesystem::exists(kBuild / "data" / "data.003")) {
    state.SkipWithError("no data set in the build (data/)");
    return;
  }
  int64_t killed = 0;
  for (auto _ : state) killed += KilledBySigint(state.range(0));
  // The share of starts that a SIGINT sent this long after fork ended.
  state.counters["killed_pct"] = 100.0 * static_cast<double>(killed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SigintAfterStart)
    ->ArgName("us")
    ->Arg(250)
    ->Arg(500)
    ->Arg(750)
    ->Arg(1000)
    ->Arg(1500)
    ->Arg(2000)
    ->Arg(3000)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
