// PNG sequences in parts: forked workers replay the run and write parts side by side.
#include "lib/capture/capture_parts.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "lib/capture/progress.h"
#include "lib/files/interrupt.h"
#include "lib/files/output_file.h"
#include "lib/files/process.h"
#include "lib/files/temp_file.h"
#include "lib/png/png_sequence.h"
#include "lib/screen/frame_renderer.h"
#include "lib/text_format.h"
#include "platform/clock.h"

namespace tool {
namespace {

// What a worker of a capture in parts shares with the tool: its progress and how it ended.
struct WorkerSlot {
  std::atomic<int64_t> frames;
  std::atomic<int> state;  // 0 running, 1 done, 2 failed
  char error[1024];
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "shared between processes");

// What the workers may take in memory together: all that the capture may, but for this.
constexpr int64_t kBesideWorkers = 50LL << 20;

// How long workers asked to stop get before they are killed: each stops at its next frame.
constexpr int64_t kStopGraceNs = 2'000'000'000;

// In a forked worker: takes the next part to write until none is left, and for each plays the
// run to the part's end and writes its frames into the sequence's folder. Returns the exit status.
int RunWorker(const OutputSettings& settings, const SampleOptions& whole, int64_t parts, std::atomic<int64_t>& nextPart,
              const std::string& dir, WorkerSlot& slot) {
  std::string error;
  for (int64_t part = nextPart.fetch_add(1); part < parts && error.empty(); part = nextPart.fetch_add(1)) {
    SampleOptions options = whole;
    options.firstFrame = whole.firstFrame + part * kPartFrames;
    options.endFrame = std::min(whole.endFrame, options.firstFrame + kPartFrames);
    PngSequencePart out(settings, dir, whole.firstFrame);
    FrameRenderer renderer(settings.width, settings.height, false, false, settings.pad);
    SampleRun(options, [&](const Sample& sample) {
      if (Interrupted()) {
        error = "interrupted";
        return false;
      }
      bool same = false;
      const Image* frame = renderer.Render(sample, same, error);
      if (!frame || !out.Write(*frame, sample.frame, same, error)) return false;
      slot.frames.fetch_add(1, std::memory_order_relaxed);
      return true;
    });
    // The frames written stay for the sequence to place; a part that failed takes its own away.
    if (!error.empty()) out.Abandon();
  }
  if (!error.empty()) {
    std::snprintf(slot.error, sizeof slot.error, "%s", error.c_str());
    slot.state.store(2);
    return 1;
  }
  slot.state.store(1);
  return 0;
}

// The workers, forked, each tied to the tool so that none outlives it.
class Workers {
 public:
  ~Workers() {
    Stop();
    while (Reap([](std::size_t, int) {}) > 0) usleep(5'000);
  }

  pid_t Start(const std::function<int()>& body) {
    const pid_t parent = getpid();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      DieWithParent(parent);
      _exit(body());
    }
    if (pid > 0) {
      pids_.push_back(pid);
      running_.push_back(true);
    }
    return pid;
  }

  std::size_t size() const { return pids_.size(); }

  // Reaps those that have ended; for each, report(index, status).
  std::size_t Reap(const std::function<void(std::size_t, int)>& report) {
    std::size_t left = 0;
    for (std::size_t w = 0; w < pids_.size(); ++w) {
      if (!running_[w]) continue;
      int status = 0;
      const pid_t done = waitpid(pids_[w], &status, WNOHANG);
      if (done == pids_[w] || (done < 0 && errno == ECHILD)) {
        running_[w] = false;
        report(w, status);
      } else {
        ++left;
      }
    }
    // Workers asked to stop that are still there after a while are stopped for good.
    if (left > 0 && stopAskedNs_ > 0 && platform::RealClock::MonotonicNs() - stopAskedNs_ > kStopGraceNs) {
      for (std::size_t w = 0; w < pids_.size(); ++w) {
        if (running_[w]) kill(pids_[w], SIGKILL);
      }
    }
    return left;
  }

  // Asks every worker still running to stop: it removes the frames it wrote.
  void Stop() {
    if (stopAskedNs_ > 0) return;
    stopAskedNs_ = platform::RealClock::MonotonicNs();
    for (std::size_t w = 0; w < pids_.size(); ++w) {
      if (running_[w]) kill(pids_[w], SIGTERM);
    }
  }

 private:
  std::vector<pid_t> pids_;
  std::vector<bool> running_;
  int64_t stopAskedNs_ = 0;
};

}  // namespace

// The capture in parts: workers (forked, each replaying the run on its own virtual clock) write
// parts of kPartFrames frames side by side into the sequence's hidden folder, from which they
// all take their names.
bool CaptureInParts(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                    std::string& error) {
  const OutputSettings& settings = request.output;
  const int64_t total = options.endFrame - options.firstFrame;
  const int64_t parts = (total + kPartFrames - 1) / kPartFrames;
  // A worker a core this process may run on, as far as memory allows: each holds its frame in
  // RGB, the PNG it makes of it and the run it replays, 30 MB at 4096x2048, as measured (and a
  // few rows of sums for a scaled frame, whatever its shape).
  const unsigned cores = UsableCores();
  const int64_t perWorker = (6 << 20) + 4 * int64_t{settings.width} * settings.height;
  const int64_t budget = request.memory - kBesideWorkers;
  if (perWorker > budget) {
    error = "a PNG sequence at " + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
            " would need about " + GroupDigits((perWorker + 5'000'000) / 10'000'000 * 10) +
            " MB a worker, and a capture may take at most " + GroupDigits(request.memory >> 20) +
            " MB: choose a smaller --size";
    return false;
  }
  const int workerCount = static_cast<int>(std::min<int64_t>({parts, int64_t{cores}, budget / perWorker}));
  std::unique_ptr<PngSequence> frames = OpenPngSequence(settings, options.firstFrame, error);
  if (!frames) return false;
  const std::string dir = frames->folder();
  const auto removeDir = [&] { frames->Abandon(); };
  // The queue of parts and one slot a worker, in memory the forked workers share.
  const std::size_t sharedBytes = sizeof(WorkerSlot) * (static_cast<std::size_t>(workerCount) + 1);
  void* shared = mmap(nullptr, sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    error = std::string("cannot share memory with the encoders: ") + std::strerror(errno);
    removeDir();
    return false;
  }
  auto* slots = static_cast<WorkerSlot*>(shared);
  for (int w = 0; w <= workerCount; ++w) new (&slots[w]) WorkerSlot{};
  std::atomic<int64_t>& nextPart = slots[workerCount].frames;
  signal(SIGPIPE, SIG_IGN);
  Progress progress(request.progress ? total : -1, settings.rate);
  {
    Workers workers;
    for (int w = 0; w < workerCount; ++w) {
      WorkerSlot& slot = slots[w];
      if (workers.Start([&] { return RunWorker(settings, options, parts, nextPart, dir, slot); }) < 0) {
        error = std::string("cannot start an encoder: ") + std::strerror(errno);
        break;
      }
    }
    const std::function<void(std::size_t, int)> ended = [&](std::size_t w, int status) {
      const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && slots[w].state.load() == 1;
      if (!ok && error.empty()) {
        error = slots[w].state.load() == 2 ? std::string(slots[w].error)
                : WIFSIGNALED(status)      ? "an encoder was killed by signal " + std::to_string(WTERMSIG(status))
                                           : "an encoder stopped without saying why";
      }
    };
    if (!error.empty()) workers.Stop();
    while (workers.Reap(ended) > 0) {
      int64_t done = 0;
      for (std::size_t w = 0; w < workers.size(); ++w) done += slots[w].frames.load(std::memory_order_relaxed);
      progress.Update(done);
      if (!error.empty() || Interrupted()) {
        // One worker failed, or the user asked to stop: the others stop too.
        if (error.empty()) error = "interrupted";
        workers.Stop();
      }
      usleep(20'000);
    }
    if (Interrupted()) error = "interrupted";
    if (!error.empty()) {
      munmap(shared, sharedBytes);
      removeDir();
      return false;
    }
    munmap(shared, sharedBytes);
    if (!frames->FinishFrames(options.firstFrame, options.endFrame, error)) return false;
    report.frames = total;
    progress.Done();
  }

  return true;
}

}  // namespace tool
