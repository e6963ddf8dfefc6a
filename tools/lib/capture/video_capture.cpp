// A video capture: the run sampled once into groups of frames, a pool of encoders side by side, one muxer in order.
#include "lib/capture/video_capture.h"

#include <malloc.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/capture/progress.h"
#include "lib/files/interrupt.h"
#include "lib/files/output_file.h"
#include "lib/files/process.h"
#include "lib/screen/console_font.h"
#include "lib/video/capture_stamp.h"
#include "lib/video/encode_groups.h"
#include "lib/video/group_queue.h"
#include "lib/video/libav_library.h"
#include "lib/video/memory_gate.h"
#include "lib/video/muxer.h"
#include "lib/video/video_format.h"
#include "lib/video/video_plan.h"
#include "lib/video/x264_encoder.h"

namespace tool {

bool CaptureVideo(const CaptureRequest& request, const SampleOptions& options, CaptureReport& report,
                  std::string& error) {
  const OutputSettings& settings = request.output;
  const VideoPlan plan = PlanVideo(settings, UsableCores(), request.memory);
  error = MemoryProblem(settings, request.memory);
  if (!error.empty()) {
    error += std::string(": choose a smaller --size") + (settings.kind == OutputKind::kWebm ? ", or an .mp4" : "");
    return false;
  }
  if (!LoadLibav(error)) return false;
  // H.264 is x264's own; loaded here, before the encoders' threads start.
  if ((settings.kind == OutputKind::kMkv || settings.kind == OutputKind::kMp4) && !LoadX264(error)) return false;
  Av().av_log_set_level(AV_LOG_QUIET);
  // x264 asks for huge pages for each buffer of 2 MB or more, and a huge page is resident whole
  // once a byte of it is touched: its bitstream buffers, mostly unused, then cost 2 MB each.
  // Without them the encoders take 25 to 55 MB less in all, and are no slower.
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  // The encoders' frames are large and short-lived, each group's freed as the next one starts:
  // mapped and unmapped, rather than kept in each thread's heap, they are counted once.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::string dataSha256;
  if (!DataSetSha256(request.dataDir, dataSha256, error)) return false;
  const std::string stamp = FormatStamp(StampFor(dataSha256, options.firstFrame, options.endFrame, settings.rate,
                                                 settings.width, settings.height, settings.pad));
  OutputFile file;
  if (!file.Open(settings.path, error)) return false;
  Muxer muxer;
  if (!muxer.Open(settings, plan, file, stamp, error)) {
    file.Abandon();
    return false;
  }
  // The console font is read once here, before the encoders might each want it.
  std::string fontError;
  TextScreenFont(fontError);

  const int64_t total = options.endFrame - options.firstFrame;
  Progress progress(request.progress ? total : -1, settings.rate);
  std::atomic<int64_t> encoded{0};
  std::string spillFolder = file.folder();
  if (spillFolder.empty()) {
    // Standard output or a device: the temporary folder.
    const char* tmp = getenv("TMPDIR");
    spillFolder = tmp && *tmp ? tmp : "/tmp";
  }
  GroupQueue queue(static_cast<std::size_t>(plan.workers) * 2, plan.heldPacketBytes, spillFolder);
  // The encoders start only while the capture stays within its memory, with a little to
  // spare for what the sampler and the muxer hold; from what it takes now, before them.
  MemoryGate gate(request.memory - (20 << 20), plan.encoderBytes);
  std::vector<std::thread> workers;
  for (int w = 0; w < plan.workers; ++w) {
    workers.emplace_back(EncodeGroups, std::cref(settings), std::cref(plan), muxer.globalHeader(), options.firstFrame,
                         std::ref(queue), std::ref(gate), std::ref(encoded));
  }
  // The muxer takes every group that is done, in order.
  const auto mux = [&]() -> bool {
    PacketList packets;
    bool ended = false;
    std::string groupError;
    while (queue.TakeOldest(packets, ended, groupError)) {
      if (!groupError.empty()) {
        FreePackets(packets);
        error = groupError;
        return false;
      }
      if (!muxer.Write(packets, error)) {
        FreePackets(packets);
        return false;
      }
      if (!ended) break;
    }
    progress.Update(encoded.load(std::memory_order_relaxed));
    return true;
  };
  auto group = std::make_unique<Group>();
  std::shared_ptr<const vga::Snapshot> screen;
  report.frames = 0;
  const SampleResult result = SampleRun(options, [&](const Sample& sample) {
    if (Interrupted()) {
      error = "interrupted";
      return false;
    }
    // A group ends once it holds its share of work, counted in changed frames and held ones; a
    // GIF's only where a new picture comes, since there a held one is a single frame.
    if (group->cost >= plan.groupCost && (sample.changed || settings.kind != OutputKind::kGif)) {
      if (!queue.Submit(std::move(group), mux)) {
        if (error.empty()) error = Interrupted() ? "interrupted" : "the encoders stopped";
        return false;
      }
      group = std::make_unique<Group>();
    }
    if (sample.changed || !screen) screen = std::make_shared<const vga::Snapshot>(sample.screen);
    group->cost += sample.changed || group->frames.empty() ? 1000 : plan.heldCost;
    group->frames.push_back(FrameJob{sample.frame, sample.time, screen, sample.changed});
    ++report.frames;
    return true;
  });
  report.exitCode = result.exitCode;
  report.output = result.output;
  if (error.empty() && report.frames != total) error = "the run gave fewer frames than it should";
  if (error.empty() && !group->frames.empty() && !queue.Submit(std::move(group), mux)) {
    if (error.empty()) error = Interrupted() ? "interrupted" : "the encoders stopped";
  }
  queue.Close();
  while (error.empty()) {
    if (!mux()) break;
    if (Interrupted()) error = "interrupted";
    if (!queue.WaitForMore()) break;
  }
  if (!error.empty()) queue.Stop();
  for (std::thread& worker : workers) worker.join();
  if (error.empty() && Interrupted()) error = "interrupted";
  const int64_t end = settings.kind == OutputKind::kGif ? Hundredths(total, settings.rate) : total;
  if (!error.empty() || !muxer.Finish(end, error) || !file.Commit(error)) {
    file.Abandon();
    return false;
  }
  progress.Done();
  return true;
}

}  // namespace tool
