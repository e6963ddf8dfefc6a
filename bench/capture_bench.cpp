// Capture speed against real time: the whole run as lossless 320x200 and 1600x1200, as 1600x1200
// H.264 and as the 4K upload, and the frame drawing alone. x_real_time is seconds of video made
// per second of wall time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "lib/capture/capture.h"
#include "lib/data/data_set.h"
#include "lib/screen/frame_renderer.h"
#include "lib/screen/render.h"

namespace {

namespace fs = std::filesystem;

// The default data set in a temporary directory, and a place for the outputs.
class Workspace {
 public:
  Workspace() {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer, and pattern
    // holds the real directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "capture-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    // A non-empty result aborts the program, so no benchmark goes on to time a capture without its
    // data set.
    if (!tool::WriteDataSet((dir_ / "data").string()).empty()) std::abort();
    dataFd_ = open((dir_ / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~Workspace() {
    close(dataFd_);
    // The error_code overload reports a failed removal through ec instead of throwing, since an
    // exception leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  int dataFd() const { return dataFd_; }
  std::string Output(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
  int dataFd_;
};

// Runs one full capture per iteration and keeps its own clock around tool::Capture alone. Building
// the workspace and deleting the output stay out of the counters, though the deletion still falls
// inside the time the library reports.
void CaptureWholeRun(benchmark::State& state, tool::OutputKind kind, const char* name, int width, int height,
                     tool::Rate rate = tool::kVgaRate, bool pad = false) {
  Workspace work;
  tool::CaptureRequest request;
  request.output = tool::OutputSettings{kind, work.Output(name), width, height, rate, -1, pad};
  // The descriptor is borrowed from work, which outlives every capture in the loop and closes it
  // on return.
  request.dataDir = work.dataFd();
  request.progress = false;
  double videoSeconds = 0;
  double wallSeconds = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    tool::CaptureReport report;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    if (!tool::Capture(request, report, error)) {
      state.SkipWithError(error.c_str());
      // Leaving here also skips the divisions below, where wallSeconds could still be zero.
      return;
    }
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Frames times den over num gives seconds: at 60/1, 600 frames make 10 s of video, and if they
    // took 5 s to capture, x_real_time is 2.
    videoSeconds += static_cast<double>(report.frames) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
    frames += report.frames;
    // Each iteration starts without the previous output, and only one capture takes up disk space
    // at a time.
    fs::remove(work.Output(name));
  }
  state.counters["x_real_time"] = videoSeconds / wallSeconds;
  state.counters["frames_per_s"] = static_cast<double>(frames) / wallSeconds;
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_CaptureRawLosslessMkv(benchmark::State& state) {
  CaptureWholeRun(state, tool::OutputKind::kMkv, "run.mkv", kScreenWidth, kScreenHeight);
}
BENCHMARK(BM_CaptureRawLosslessMkv)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_CaptureFullSizeLossless(benchmark::State& state) {
  CaptureWholeRun(state, tool::OutputKind::kMkv, "run.mkv", tool::kDefaultWidth, tool::kDefaultHeight);
}
BENCHMARK(BM_CaptureFullSizeLossless)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_CaptureUpload4k60(benchmark::State& state) {
  CaptureWholeRun(state, tool::OutputKind::kMp4, "run.mp4", 3840, 2160, tool::Rate{60, 1}, true);
}
BENCHMARK(BM_CaptureUpload4k60)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_CaptureFullSizeH264(benchmark::State& state) {
  CaptureWholeRun(state, tool::OutputKind::kMp4, "run.mp4", tool::kDefaultWidth, tool::kDefaultHeight);
}
BENCHMARK(BM_CaptureFullSizeH264)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// One changed 1600x1200 frame drawn for the encoder: the 5x6 replication through the DAC.
void BM_RenderFullSizeFrame(benchmark::State& state) {
  vga::Snapshot screen;
  screen.mode = vga::kModeGraphics;
  // The cast wraps modulo 256, so pixel 37 (259) becomes 3; as 7 is odd, any 256 neighbouring
  // pixels use every colour index once.
  for (std::size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = static_cast<uint8_t>(i * 7);
  // Keeps every DAC level within 0 to 63, the VGA's six-bit range.
  for (std::size_t i = 0; i < screen.dac.size(); ++i) screen.dac[i] = static_cast<uint8_t>(i % 64);
  // Built once outside the loop, so its construction is not timed.
  tool::FrameRenderer renderer(tool::kDefaultWidth, tool::kDefaultHeight, true);
  int64_t frame = 0;
  for (auto _ : state) {
    bool same = false;
    std::string error;
    // The time advances by one VGA frame per iteration, in step with the frame number, while the
    // screen contents stay the same.
    const tool::Sample sample{frame, frame * platform::kTicksPerVgaFrame, screen, true, "picture"};
    benchmark::DoNotOptimize(renderer.Render(sample, same, error));
    ++frame;
  }
}
BENCHMARK(BM_RenderFullSizeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
