// A whole capture: the length of the run first, then its frames into a video, or a PNG sequence whole or in parts.
#include "lib/capture/capture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/capture/capture_parts.h"
#include "lib/capture/progress.h"
#include "lib/capture/video_capture.h"
#include "lib/files/interrupt.h"
#include "lib/files/process.h"
#include "lib/png/png_sequence.h"
#include "lib/run/sampler.h"
#include "lib/screen/frame_renderer.h"

namespace tool {

bool Capture(const CaptureRequest& request, CaptureReport& report, std::string& error) {
  const OutputSettings& settings = request.output;
  // From here an interrupt stops the capture, which then removes what it made and stops what
  // it started before the tool ends by the signal.
  DeferredInterrupts deferred;
  // A first run without pictures tells how long the capture is, for the progress and for --from.
  SampleOptions options;
  options.dataDir = request.dataDir;
  options.rate = settings.rate;
  report.runEnd = RunLength(request.dataDir, report.exitCode, &report.output);
  if (Interrupted()) {
    error = "interrupted";
    return false;
  }
  const Ticks last = report.runEnd + options.hold;
  const Ticks stop = request.to ? std::min(*request.to, last) : last;
  options.firstFrame = FirstFrameAtOrAfter(request.from, settings.rate);
  options.endFrame = FirstFrameAtOrAfter(stop, settings.rate);
  if (options.endFrame <= options.firstFrame) {
    // A run that ends early says why, as a capture of it would after its frames.
    std::string why;
    if (report.exitCode != 0) {
      std::string message = report.output;
      while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
      why = " with exit code " + std::to_string(report.exitCode) + (message.empty() ? "" : " (" + message + ")");
    }
    error = "no frame to capture: the run ends at " + FormatTime(report.runEnd) + why +
            " and its last screen stays until " + FormatTime(last) + ", --from is " + FormatTime(request.from);
    return false;
  }
  const int64_t total = options.endFrame - options.firstFrame;
  if (settings.kind != OutputKind::kPngSequence) return CaptureVideo(request, options, report, error);
  if (total > kPartFrames && UsableCores() > 1) {
    return CaptureInParts(request, options, report, error);
  }
  auto output = OpenPngSequence(settings, options.firstFrame, error);
  if (!output) return false;
  FrameRenderer renderer(settings.width, settings.height, false, false, settings.pad);
  Progress progress(request.progress ? options.endFrame - options.firstFrame : -1, settings.rate);
  report.frames = 0;
  const SampleResult result = SampleRun(options, [&](const Sample& sample) {
    if (Interrupted()) {
      error = "interrupted";
      return false;
    }
    bool same = false;
    const Image* frame = renderer.Render(sample, same, error);
    if (!frame || !output->Write(*frame, sample.frame, same, error)) return false;
    progress.Update(++report.frames);
    return true;
  });
  report.exitCode = result.exitCode;
  report.output = result.output;
  if (!error.empty() || report.frames != options.endFrame - options.firstFrame) {
    output->Abandon();
    if (error.empty()) error = "the run gave fewer frames than it should";
    return false;
  }
  if (!output->Finish(error)) return false;
  progress.Done();
  return true;
}

}  // namespace tool
