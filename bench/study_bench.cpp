// The study mode in the window on an X server: from a key that seeks or steps to the new picture
// on the server, over 50 random seeks and over display-frame steps.
//
// Uses $DISPLAY, or a virtual X server of its own when none is named. The window is 320x240 at
// whole multiples, so the picture sits there pixel for pixel and each poll of it is cheap.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "intro/acts.h"
#include "platform/clock.h"
#include "platform/harness.h"
#include "platform/sharp_scaler.h"
#include "platform/vga.h"
#include "x_windows.h"

extern char** environ;

namespace {

using platform::Ticks;

std::string BuildPath(const char* name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

int64_t NowNs() { return platform::RealClock::MonotonicNs(); }

pid_t Spawn(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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

class XServer {
 public:
  XServer() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    pid_ = Spawn({"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, "/");
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    // Appended, not ":" + ...: g++ 12 at -O3 takes that for an overlapping copy.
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

// The picture at `at` as intro-tool shot takes it, as 0xRRGGBB a pixel; the run's end in end.
std::vector<uint32_t> ShotAt(int dataDir, Ticks at, Ticks* end = nullptr) {
  class StopAt final : public platform::Sink {
   public:
    explicit StopAt(Ticks at) : at_(at) {}
    void TimePassing(Ticks, Ticks to) override {
      if (to > at_) throw platform::ProgramExit{0};
    }

   private:
    Ticks at_;
  };
  StopAt stop(at);
  platform::Harness harness;
  harness.ReadDataFrom(dataDir).PaceMelt().Watch(stop);
  harness.Play(&IntroMain);
  if (end) *end = harness.Now();
  vga::Snapshot shot;
  vga::TakeSnapshot(shot);
  std::vector<uint32_t> rgb(kVisibleBytes);
  for (size_t i = 0; i < kVisibleBytes; ++i) {
    const uint8_t* level = &shot.dac[shot.pixels[i] * 3u];
    rgb[i] = static_cast<uint32_t>(vga::LevelTo8Bit(level[0])) << 16 | vga::LevelTo8Bit(level[1]) << 8 |
             vga::LevelTo8Bit(level[2]);
  }
  return rgb;
}

// The rows below the facts line (the top eight of the picture) are what is compared.
constexpr int kFirstRow = 8;

bool SamePicture(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  return std::equal(a.begin() + kFirstRow * kScreenWidth, a.end(), b.begin() + kFirstRow * kScreenWidth);
}

class StudiedWindow {
 public:
  // intro --start at --paused in a 320x240 window at whole multiples.
  StudiedWindow(Display* display, double atSeconds) : display_(display) {
    pid_ = Spawn({BuildPath("intro"), "--start", std::to_string(atSeconds), "--paused", "--scale", "integer",
                  "--window", "320x240"},
                 BuildPath("data"));
    const int64_t until = NowNs() + 10'000'000'000;
    while (!window_ && NowNs() < until) {
      window_ = xwin::FindMapped(display_, DefaultRootWindow(display_), "intro");
      if (!window_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    area_ = platform::FitPicture(320, 240, platform::ScaleMode::kInteger, kScreenWidth, kScreenHeight);
  }
  ~StudiedWindow() { Stop(pid_); }
  bool up() const { return window_ != 0; }

  void Key(KeySym key, bool shift = false) {
    auto send = [&](KeySym sym, int type) {
      XEvent event{};
      event.xkey.type = type;
      event.xkey.display = display_;
      event.xkey.window = window_;
      event.xkey.root = DefaultRootWindow(display_);
      event.xkey.keycode = XKeysymToKeycode(display_, sym);
      event.xkey.same_screen = True;
      event.xkey.time = CurrentTime;
      XSendEvent(display_, window_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    };
    if (shift) send(XK_Shift_L, KeyPress);
    send(key, KeyPress);
    send(key, KeyRelease);
    if (shift) send(XK_Shift_L, KeyRelease);
    XFlush(display_);
  }

  // Polls the server until the window shows want; the time that took, or -1 after 3 s.
  int64_t WaitFor(const std::vector<uint32_t>& want, int64_t since) {
    std::vector<uint32_t> got(kVisibleBytes);
    while (NowNs() - since < 3'000'000'000) {
      if (XImage* image =
              XGetImage(display_, window_, area_.x, area_.y, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap)) {
        for (int y = kFirstRow; y < kScreenHeight; ++y) {
          for (int x = 0; x < kScreenWidth; ++x) got[y * kScreenWidth + x] = XGetPixel(image, x, y) & 0xFFFFFF;
        }
        XDestroyImage(image);
        if (SamePicture(got, want)) return NowNs() - since;
      }
    }
    return -1;
  }

 private:
  Display* display_;
  pid_t pid_ = -1;
  Window window_ = 0;
  platform::Area area_{};
};

void Report(benchmark::State& state, std::vector<int64_t> ns) {
  if (ns.empty()) return state.SkipWithError("nothing measured");
  std::sort(ns.begin(), ns.end());
  state.counters["median_ms"] = static_cast<double>(ns[ns.size() / 2]) / 1e6;
  state.counters["max_ms"] = static_cast<double>(ns.back()) / 1e6;
  state.counters["seeks"] = static_cast<double>(ns.size());
}

// 50 seeks by the keys (1 s and 10 s either way, Home), each to a picture other than the one
// shown, chosen at random within the run's mode 13h: from the key sent to the picture on the server.
void BM_WindowSeekLatency(benchmark::State& state) {
  XServer server;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("no X display");
  XSetErrorHandler(&xwin::IgnoreXError);
  const int dataDir = open(BuildPath("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Ticks end = 0;
  ShotAt(dataDir, INT64_MAX, &end);
  std::vector<int64_t> latencies;
  for (auto _ : state) {
    StudiedWindow window(display, 30);
    if (!window.up()) return state.SkipWithError("no window");
    Ticks at = 30 * platform::kTicksPerSecond;
    std::vector<uint32_t> shown = ShotAt(dataDir, at);
    if (window.WaitFor(shown, NowNs()) < 0) return state.SkipWithError("the first picture never showed");
    std::mt19937 random(1994);
    struct Move {
      KeySym key;
      bool shift;
      Ticks by;
    };
    const Ticks s = platform::kTicksPerSecond;
    const Move moves[] = {{XK_Left, false, -s},
                          {XK_Right, false, s},
                          {XK_Left, true, -10 * s},
                          {XK_Right, true, 10 * s},
                          {XK_Home, false, 0}};
    while (latencies.size() < 50) {
      const Move& move = moves[random() % 5];
      const Ticks next = move.key == XK_Home ? 0 : at + move.by;
      if (next < 0 || next >= end - s) continue;
      std::vector<uint32_t> want = ShotAt(dataDir, next);
      if (SamePicture(want, shown)) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 40));
      const int64_t sent = NowNs();
      window.Key(move.key, move.shift);
      const int64_t took = window.WaitFor(want, sent);
      if (took < 0) return state.SkipWithError("a seek's picture never showed");
      latencies.push_back(took);
      at = next;
      shown = std::move(want);
    }
  }
  close(dataDir);
  XCloseDisplay(display);
  Report(state, latencies);
}
BENCHMARK(BM_WindowSeekLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// Steps by one display frame on from 75 s, where the melt changes the picture every frame:
// each step whose picture differs from the last, from the key to the picture on the server.
void BM_WindowStepLatency(benchmark::State& state) {
  XServer server;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("no X display");
  XSetErrorHandler(&xwin::IgnoreXError);
  const int dataDir = open(BuildPath("data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<int64_t> latencies;
  for (auto _ : state) {
    StudiedWindow window(display, 75);
    if (!window.up()) return state.SkipWithError("no window");
    Ticks at = 75 * platform::kTicksPerSecond;
    std::vector<uint32_t> shown = ShotAt(dataDir, at);
    if (window.WaitFor(shown, NowNs()) < 0) return state.SkipWithError("the first picture never showed");
    for (int step = 0; step < 100 && latencies.size() < 50; ++step) {
      at = (at / platform::kTicksPerVgaFrame + 1) * platform::kTicksPerVgaFrame;
      std::vector<uint32_t> want = ShotAt(dataDir, at);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      const int64_t sent = NowNs();
      window.Key(XK_period);
      const int64_t took = window.WaitFor(want, sent);
      if (took < 0) return state.SkipWithError("a step's picture never showed");
      if (!SamePicture(want, shown)) latencies.push_back(took);
      shown = std::move(want);
    }
  }
  close(dataDir);
  XCloseDisplay(display);
  Report(state, latencies);
}
BENCHMARK(BM_WindowStepLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
