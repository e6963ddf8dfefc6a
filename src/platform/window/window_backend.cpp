// The window back end: each play's run on a thread of its own, publishing to the display thread, and Play awaiting its
// end.
#include "platform/window/window_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/transport.h"
#include "platform/vga.h"
#include "platform/window/display_thread.h"
#include "platform/window/sdl_library.h"
#include "platform/window/window_shared.h"

namespace platform {
namespace {

using windowing::Offscreen;
using windowing::Shared;
using windowing::Study;
using windowing::WakeDisplay;

// How long Play gives a run it stopped to end before it leaves it to end on its own thread:
// a run stops at its wait in progress at once, so only one held up in a read of a huge file or
// a write to a terminal stopped with Ctrl-S takes longer, and the user's end must not wait.
constexpr std::chrono::milliseconds kStopGrace{100};
// How long Play gives the display thread to take the hold of the closing screen: a display
// thread stuck in a call to a server that does not answer (a stopped X server) is passed over,
// and the play ends as if there were no window.
constexpr std::chrono::milliseconds kHoldingEndGrace{5000};
// How long the back end, as it goes, gives the display thread to close the window.
constexpr std::chrono::milliseconds kLeaveGrace{1000};

// The run's side of the window: before every wait (each Delay, each melt pass) the device
// holds what the screen shows for that whole span, so a changed frame is handed over then.
class FramePublisher final : public Sink {
 public:
  explicit FramePublisher(Shared& shared) : shared_(shared), last_(std::make_unique<vga::Snapshot>()) {}

  void TimePassing(Ticks, Ticks) override { Publish(); }

  // The device as it stands, if it changed since the last frame handed over.
  void Publish() {
    const uint8_t* past = VideoMemory + kVisibleBytes;
    const bool pastChanged = std::memcmp(offscreen_.data(), past, offscreen_.size()) != 0;
    if (!vga::TakeSnapshot(*last_) && !pastChanged && published_) return;
    published_ = true;
    std::memcpy(offscreen_.data(), past, offscreen_.size());
    std::lock_guard lock(shared_.mutex);
    shared_.frame = *last_;
    shared_.offscreen = offscreen_;
    ++shared_.serial;
    WakeDisplay(shared_);
  }

  // The runtime error's message goes to standard output, which nobody sees from a desktop menu;
  // the window shows it too, where the screen showed it.
  void StandardOutput(std::string_view text) override {
    std::lock_guard lock(shared_.mutex);
    shared_.console.append(text);
    ++shared_.consoleSerial;
    WakeDisplay(shared_);
  }

  // The run starts again from power-on (a seek back replays it): what an earlier start wrote to
  // standard output goes with it, since the screen at a moment is what the run had shown by then.
  void Restart() {
    std::lock_guard lock(shared_.mutex);
    if (shared_.console == shared_.message) return;
    shared_.console = shared_.message;
    ++shared_.consoleSerial;
    WakeDisplay(shared_);
  }

 private:
  Shared& shared_;
  std::unique_ptr<vga::Snapshot> last_;
  Offscreen offscreen_{};
  bool published_ = false;
};

// One play's run, on its own thread: kept by that thread, so a run left to end on its own
// after Play has returned still has its sinks and its config.
struct Run {
  Run(const std::function<void()>& entry, const RunConfig& config, const std::shared_ptr<Shared>& shared,
      std::shared_ptr<Study> study)
      : entry(entry),
        shared(shared),
        study(std::move(study)),
        publisher(*shared),
        sinks(config.sinks.begin(), config.sinks.end()),
        config(config) {
    sinks.push_back(&publisher);
    this->config.sinks = sinks;
  }

  void Play() {
    int code = 0;
    if (study) {
      // The end of a studied run is held in the transport: the closing screen goes up now.
      study->shown = [this] { publisher.Publish(); };
      code = study->transport.Play(
          [this] {
            publisher.Restart();
            entry();
          },
          config);
      study->shown = nullptr;
    } else {
      code = RunProgram(entry, config);
    }
    std::lock_guard lock(shared->mutex);
    // What the run left on the screen after its last wait (the closing text) is the last frame.
    if (vga::TakeSnapshot(shared->frame)) ++shared->serial;
    shared->runEnded = true;
    shared->runCode = code;
    WakeDisplay(*shared);
    shared->changed.notify_all();
  }

  std::function<void()> entry;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<Study> study;
  FramePublisher publisher;
  std::vector<Sink*> sinks;
  RunConfig config;
};
class WindowBackend final : public Backend {
 public:
  explicit WindowBackend(const WindowOptions& options)
      : holds_(options.showTextScreen || !options.message.empty()),
        study_(options.study),
        shared_(std::make_shared<Shared>()) {}

  // As it goes, the window is closed; a display thread that does not manage that in a moment
  // (its server does not answer) is left to the process's end, with what it keeps.
  ~WindowBackend() override {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return shared_->runEnded; });
    if (run_.joinable()) {
      lock.unlock();
      run_.join();
      lock.lock();
    }
    shared_->quit = true;
    WakeDisplay(*shared_);
    shared_->changed.wait_for(lock, kLeaveGrace, [this] { return shared_->left; });
  }

  // Called by OpenWindow: the display thread, up with its window, or false and why not. The
  // thread is never joined, since one that met a lost X server never comes back: the back end
  // knows it by what it says in shared_, which it keeps.
  bool Start(const WindowOptions& options, const std::string& drivers, std::string& error) {
    std::thread([options, drivers, shared = shared_] { windowing::RunDisplay(options, drivers, shared); }).detach();
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return shared_->opened || shared_->failed; });
    if (shared_->opened) return true;
    error = shared_->error;
    return false;
  }

  int Play(const std::function<void()>& entry, const RunConfig& config) override {
    // One run at a time: one that the last play left to end on its own ends first.
    {
      std::unique_lock lock(shared_->mutex);
      shared_->changed.wait(lock, [this] { return shared_->runEnded; });
    }
    if (run_.joinable()) run_.join();
    // Each play its own transport, started where the viewer asked: the run's clock from now on.
    std::shared_ptr<Study> study;
    if (study_.enabled) {
      {
        std::lock_guard lock(shared_->mutex);
        shared_->studied = false;
      }
      study = std::make_shared<Study>(*shared_, study_.hostSpeed);
      if (study_.paused) study->transport.Pause();
      if (study_.start) study->transport.SeekTo(*study_.start);
    }
    Clock& clock = study ? study->transport : *config.clock;
    if (const std::optional<int> first = stop_.Begin(&clock)) return *first;
    std::unique_lock lock(shared_->mutex);
    if (shared_->closed) {
      // The window was closed before the play began: the end of the program, as during it.
      stop_.End();
      return 255;
    }
    shared_->runEnded = false;
    shared_->holdAsked = false;
    shared_->holding = false;
    shared_->study = study;
    auto run = std::make_shared<Run>(entry, config, shared_, study);
    run_ = std::thread([run] { run->Play(); });
    const int code = Await(lock, clock, study.get());
    stop_.End();
    return code;
  }

  void Stop(int code) override {
    stop_.Stop(code);
    // Under the lock, so that Play, about to wait, sees the stop rather than missing its wake-up.
    { std::lock_guard lock(shared_->mutex); }
    shared_->changed.notify_all();
  }

 private:
  // Play's thread, with shared_->mutex held: waits for the end of the play and returns its code.
  int Await(std::unique_lock<std::mutex>& lock, Clock& clock, Study* study) {
    Shared& shared = *shared_;
    shared.changed.wait(lock, [&] { return shared.runEnded || shared.closed || stop_.asked(); });
    if (!shared.runEnded && shared.closed && !stop_.asked() && study && study->transport.Facts().ended) {
      // Closing the window over a studied run's held end lets the end go: the play ends with the
      // run's own code, and the terminal gets the closing message as the process ends.
      study->transport.Release();
      shared.changed.wait(lock, [&] { return shared.runEnded || stop_.asked(); });
    }
    if (!shared.runEnded) {
      // The user, or the host through Stop, ends the play before the run's end: the run stops
      // at its wait in progress.
      const std::optional<int> asked = stop_.asked();
      const int code = asked ? *asked : 255;
      clock.Stop(code);
      if (shared.changed.wait_for(lock, kStopGrace, [&] { return shared.runEnded; })) {
        lock.unlock();
        run_.join();
      } else {
        // Held up in a read or a write: it ends on its own thread, which the next play waits for.
        run_.detach();
      }
      return code;
    }
    const int code = shared.runCode;
    lock.unlock();
    run_.join();
    lock.lock();
    // A studied run was held at its end by the transport until the viewer let it go.
    if (!holds_ || shared.studied || shared.closed || shared.displayGone || stop_.asked()) {
      return stop_.asked().value_or(code);
    }
    // With no terminal, the closing screen (or the runtime error's message) is the window's to
    // show, as is a message the host was given: it stays until the window is closed or a key is
    // pressed, and the play ends with the run's code.
    shared.holdAsked = true;
    WakeDisplay(shared);
    const auto answered = [&] { return shared.closed || shared.displayGone || stop_.asked(); };
    if (!shared.changed.wait_for(lock, kHoldingEndGrace, [&] { return shared.holding || answered(); })) return code;
    shared.changed.wait(lock, answered);
    return stop_.asked().value_or(code);
  }

  const bool holds_;
  const WindowStudy study_;
  std::shared_ptr<Shared> shared_;
  PlayStop stop_;
  std::thread run_;
};

// The video drivers worth trying: those of the display servers the environment names. Left
// to itself SDL falls back to an invisible off-screen window, and its Wayland driver knocks on
// a socket that is not there and complains on standard error. SDL_VIDEODRIVER still decides.
std::string DisplayServerDrivers() {
  if (const char* chosen = std::getenv("SDL_VIDEODRIVER"); chosen && *chosen) return chosen;
  std::string drivers;
  if (const char* x = std::getenv("DISPLAY"); x && *x) drivers = "x11";
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
    drivers += drivers.empty() ? "wayland" : ",wayland";
  }
  return drivers;
}

}  // namespace

std::unique_ptr<Backend> OpenWindow(const WindowOptions& options, std::string& error) {
  const std::string drivers = DisplayServerDrivers();
  if (drivers.empty()) {
    error = "DISPLAY and WAYLAND_DISPLAY are not set";
    return nullptr;
  }
  if (!LoadSdlLibrary(error)) return nullptr;
  auto backend = std::make_unique<WindowBackend>(options);
  if (!backend->Start(options, drivers, error)) return nullptr;
  return backend;
}

}  // namespace platform
