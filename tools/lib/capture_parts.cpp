// Captures in parts: forked workers replay the run and encode parts side by side, then one join.
#include "lib/capture_parts.h"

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

#include "lib/ffmpeg.h"
#include "lib/frame_renderer.h"
#include "lib/png_sequence.h"
#include "lib/progress.h"
#include "lib/temp_file.h"

namespace tool {
namespace {

// What a worker of a capture in parts shares with the tool: its progress and how it ended.
struct WorkerSlot {
  std::atomic<int64_t> frames;
  std::atomic<int> state;  // 0 running, 1 done, 2 failed
  char error[1024];
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "shared between processes");

const char* ExtensionOf(OutputKind kind) {
  switch (kind) {
    case OutputKind::kMkv:
      return ".mkv";
    case OutputKind::kMp4:
      return ".mp4";
    case OutputKind::kWebm:
      return ".webm";
    default:
      return ".gif";
  }
}

std::string PartName(int64_t part, OutputKind kind) {
  char name[32];
  std::snprintf(name, sizeof name, "part%05lld%s", static_cast<long long>(part), ExtensionOf(kind));
  return name;
}

// In a forked worker: takes the next part to encode until none is left, and for each plays the
// run to the part's end and encodes its frames with an ffmpeg of its own. Returns the exit status.
int RunWorker(const OutputSettings& settings, const SampleOptions& whole, int64_t parts, std::atomic<int64_t>& nextPart,
              const std::string& dir, unsigned threads, WorkerSlot& slot) {
  std::string error;
  for (int64_t part = nextPart.fetch_add(1); part < parts && error.empty(); part = nextPart.fetch_add(1)) {
    SampleOptions options = whole;
    options.firstFrame = whole.firstFrame + part * kPartFrames;
    options.endFrame = std::min(whole.endFrame, options.firstFrame + kPartFrames);
    OutputSettings partSettings = settings;
    partSettings.path = dir + "/" + PartName(part, settings.kind);
    // The frames of a sequence are files of their own: each part writes its frames' files.
    std::unique_ptr<FrameOutput> out = settings.kind == OutputKind::kPngSequence
                                           ? OpenPngSequence(settings, error)
                                           : OpenFfmpegOutput(partSettings, threads, true, error);
    if (!out) break;
    FrameRenderer renderer(settings.width, settings.height, out->rgbOnly());
    SampleRun(options, [&](const Sample& sample) {
      if (Interrupted()) {
        error = "interrupted";
        return false;
      }
      bool same = false;
      const Image* frame = renderer.Render(sample, same, error);
      if (!frame || !out->Write(*frame, sample.frame, same, error)) return false;
      slot.frames.fetch_add(1, std::memory_order_relaxed);
      return true;
    });
    if (error.empty()) {
      out->Finish(error);
    } else {
      out->Abandon();
    }
  }
  if (!error.empty()) {
    std::snprintf(slot.error, sizeof slot.error, "%s", error.c_str());
    slot.state.store(2);
    return 1;
  }
  slot.state.store(1);
  return 0;
}

}  // namespace

// The capture in parts: workers (forked, each replaying the run on its own virtual clock) encode
// parts of kPartFrames frames side by side, then ffmpeg joins them without re-encoding. Every
// part starts on a key frame, so the join is seamless.
bool CaptureInParts(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                    std::string& error) {
  const OutputSettings& settings = request.output;
  const int64_t total = options.endFrame - options.firstFrame;
  const int64_t parts = (total + kPartFrames - 1) / kPartFrames;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int workers = static_cast<int>(std::min<int64_t>(parts, cores));
  const unsigned threads = std::max(1u, cores / static_cast<unsigned>(workers));

  const auto partsDir = CreateFolderBeside(settings.path, "parts", error);
  if (!partsDir) return false;
  const std::string dir = *partsDir;
  const auto removeDir = [&dir] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  };
  // The queue of parts and one slot a worker, in memory the forked workers share.
  const std::size_t sharedBytes = sizeof(WorkerSlot) * (static_cast<std::size_t>(workers) + 1);
  void* shared = mmap(nullptr, sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    error = std::string("cannot share memory with the encoders: ") + std::strerror(errno);
    removeDir();
    return false;
  }
  auto* slots = static_cast<WorkerSlot*>(shared);
  for (int w = 0; w <= workers; ++w) new (&slots[w]) WorkerSlot{};
  std::atomic<int64_t>& nextPart = slots[workers].frames;
  WatchInterrupt();
  signal(SIGPIPE, SIG_IGN);
  std::fflush(nullptr);
  std::vector<pid_t> pids;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = fork();
    if (pid == 0) _exit(RunWorker(settings, options, parts, nextPart, dir, threads, slots[w]));
    if (pid < 0) {
      error = std::string("cannot start an encoder: ") + std::strerror(errno);
      break;
    }
    pids.push_back(pid);
  }
  Progress progress(request.progress ? total : -1, settings.rate);
  std::vector<bool> running(pids.size(), true);
  std::size_t left = pids.size();
  bool stopping = !error.empty();
  while (left > 0) {
    int64_t done = 0;
    for (std::size_t w = 0; w < pids.size(); ++w) {
      done += slots[w].frames.load(std::memory_order_relaxed);
      if (!running[w]) continue;
      int status = 0;
      if (waitpid(pids[w], &status, WNOHANG) != pids[w]) continue;
      running[w] = false;
      --left;
      const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && slots[w].state.load() == 1;
      if (!ok && error.empty()) {
        error = slots[w].state.load() == 2 ? std::string(slots[w].error)
                : WIFSIGNALED(status)      ? "an encoder was killed by signal " + std::to_string(WTERMSIG(status))
                                           : "an encoder stopped without saying why";
      }
    }
    progress.Update(done);
    if ((!error.empty() || Interrupted()) && !stopping) {
      // One worker failed, or the user asked to stop: the others stop too.
      stopping = true;
      if (error.empty()) error = "interrupted";
      for (std::size_t w = 0; w < pids.size(); ++w) {
        if (running[w]) kill(pids[w], SIGTERM);
      }
    }
    if (left > 0) usleep(20'000);
  }
  munmap(shared, sharedBytes);
  if (settings.kind == OutputKind::kPngSequence) {
    removeDir();
    if (!error.empty()) {
      // Parts that were complete leave their frames: a failed capture leaves none.
      std::string ignored;
      if (const auto pattern = ParsePattern(settings.path, ignored)) {
        for (int64_t k = options.firstFrame; k < options.endFrame; ++k) unlink(SequenceName(*pattern, k).c_str());
      }
      return false;
    }
    report.frames = total;
    progress.Done();
    return true;
  }
  if (!error.empty()) {
    removeDir();
    return false;
  }

  // The join: each part's length is given, so the timestamps run on exactly across the joins.
  const std::string list = dir + "/parts.ffconcat";
  {
    std::FILE* f = std::fopen(list.c_str(), "w");
    if (!f) {
      error = "cannot write '" + list + "': " + std::strerror(errno);
      removeDir();
      return false;
    }
    std::fprintf(f, "ffconcat version 1.0\n");
    for (int64_t part = 0; part < parts; ++part) {
      const int64_t frames = std::min(kPartFrames, total - part * kPartFrames);
      const int64_t us = FramesToMicroseconds(frames, settings.rate);
      std::fprintf(f, "file %s\nduration %lld.%06lld\n", PartName(part, settings.kind).c_str(),
                   static_cast<long long>(us / 1'000'000), static_cast<long long>(us % 1'000'000));
    }
    std::fclose(f);
  }
  const auto joined = CreateFileBeside(settings.path, error);
  if (!joined) {
    removeDir();
    return false;
  }
  const std::string temp = *joined;
  const std::vector<std::string> args = FfmpegJoinArguments(settings, list, temp);
  std::FILE* errors = std::tmpfile();
  const pid_t pid = errors ? SpawnFfmpeg(args, -1, errors, error) : -1;
  if (pid > 0) error = WaitFfmpeg(pid, errors);
  if (errors) std::fclose(errors);
  removeDir();
  if (error.empty() && rename(temp.c_str(), settings.path.c_str()) != 0) {
    error = "cannot write '" + settings.path + "': " + std::strerror(errno);
  }
  if (!error.empty()) {
    unlink(temp.c_str());
    return false;
  }
  report.frames = total;
  progress.Done();
  return true;
}

}  // namespace tool
