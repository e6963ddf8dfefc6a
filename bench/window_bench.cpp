// The window on an X server: start-up to the first frame, and CPU use while a picture is held
// and while the palette changes.
//
// Uses $DISPLAY, or a virtual X server of its own when none is named.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "x_windows.h"

extern char** environ;

namespace {

// The programs sit together at the top of the build, next to this benchmark.
std::string BuildPath(const char* name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The program's own words (the no-display line, a runtime error) do not belong in the report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The X server the benchmarks draw on: $DISPLAY when set, else an Xvfb started for them.
class XServer {
 public:
  explicit XServer(const char* screen = "1280x1024x24") {
    if (const char* d = std::getenv("DISPLAY"); d && *d) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    pid_ = Spawn({"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"});
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    std::string display = ":";
    display += std::to_string(std::atoi(number));
    if (n > 0) setenv("DISPLAY", display.c_str(), 1);
  }
  ~XServer() {
    if (pid_ <= 0) return;
    Stop(pid_);
    unsetenv("DISPLAY");
  }

 private:
  pid_t pid_ = -1;
};

using xwin::FindMapped;
using xwin::IgnoreXError;

// Waits until the window named "intro" shows something other than black in its middle: the
// first frame of the test picture, which is never black there. Returns false after 10 s.
bool WaitForFirstFrame(Display* display) {
  const int64_t until = platform::RealClock::MonotonicNs() + 10'000'000'000;
  while (platform::RealClock::MonotonicNs() < until) {
    if (const Window w = FindMapped(display, DefaultRootWindow(display), "intro")) {
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, w, &attributes);
      if (XImage* image =
              XGetImage(display, w, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        if ((pixel & 0xFFFFFF) != 0) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// CPU time of a process, all its threads together, in nanoseconds: the first field of each
// thread's schedstat, which counts to the nanosecond where the tick-based times count in 10 ms.
int64_t ProcessCpuNs(pid_t pid) {
  int64_t total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

// From the start of the program to its first frame on the X server: process start, SDL and the
// window, the run's first frame handed over and presented.
void BM_StartupToFirstFrame(benchmark::State& state) {
  XServer server;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  XSetErrorHandler(&IgnoreXError);
  const std::string program = BuildPath("intro-virtual");
  for (auto _ : state) {
    const int64_t start = platform::RealClock::MonotonicNs();
    const pid_t pid = Spawn({program, "--entry", "pattern", "--hold", "10000", "--window-size", "640x400"});
    const bool shown = WaitForFirstFrame(display);
    state.SetIterationTime(static_cast<double>(platform::RealClock::MonotonicNs() - start) / 1e9);
    Stop(pid);
    if (!shown) {
      state.SkipWithError("the first frame never showed");
      break;
    }
    // The next window must not be taken for this one.
    while (FindMapped(display, DefaultRootWindow(display), "intro"))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// CPU use while the window holds one picture for four seconds (the picture act's holds), after
// the first frame has settled: the event loop should sleep, not spin.
void BM_WindowCpuDuringHold(benchmark::State& state) {
  XServer server;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  XSetErrorHandler(&IgnoreXError);
  const std::string program = BuildPath("intro-virtual");
  double cpuPct = 0;
  for (auto _ : state) {
    const pid_t pid = Spawn({program, "--entry", "pattern", "--hold", "8000"});
    if (!WaitForFirstFrame(display)) {
      Stop(pid);
      state.SkipWithError("the first frame never showed");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int64_t cpu0 = ProcessCpuNs(pid);
    const int64_t wall0 = platform::RealClock::MonotonicNs();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const int64_t cpu = ProcessCpuNs(pid) - cpu0;
    const int64_t wall = platform::RealClock::MonotonicNs() - wall0;
    Stop(pid);
    cpuPct = 100.0 * static_cast<double>(cpu) / static_cast<double>(wall);
    state.SetIterationTime(static_cast<double>(wall) / 1e9);
  }
  state.counters["cpu_pct"] = cpuPct;
  XCloseDisplay(display);
}
BENCHMARK(BM_WindowCpuDuringHold)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// CPU use during the picture act's first grey ramps (7.8 s to 15 s into the run on the default
// data set): a DAC entry stepped every 20 ms, the picture unchanged, each step shown. The
// desktop is 1920x1080, where the window opens at 1280x960; measured from 9 s to 14 s.
void BM_WindowCpuDuringGreyRamps(benchmark::State& state) {
  XServer server("1920x1080x24");
  const std::string program = BuildPath("intro-virtual");
  const std::string data = BuildPath("data");
  double cpuPct = 0;
  for (auto _ : state) {
    const int64_t start = platform::RealClock::MonotonicNs();
    const pid_t pid = Spawn({program, "--data", data});
    auto sleepUntil = [&](int64_t ns) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(start + ns - platform::RealClock::MonotonicNs()));
    };
    sleepUntil(9'000'000'000);
    const int64_t cpu0 = ProcessCpuNs(pid);
    const int64_t wall0 = platform::RealClock::MonotonicNs();
    sleepUntil(14'000'000'000);
    const int64_t cpu = ProcessCpuNs(pid) - cpu0;
    const int64_t wall = platform::RealClock::MonotonicNs() - wall0;
    Stop(pid);
    cpuPct = 100.0 * static_cast<double>(cpu) / static_cast<double>(wall);
    state.SetIterationTime(static_cast<double>(wall) / 1e9);
  }
  state.counters["cpu_pct"] = cpuPct;
}
BENCHMARK(BM_WindowCpuDuringGreyRamps)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
