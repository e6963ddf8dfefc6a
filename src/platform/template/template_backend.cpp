// The template back end: a run on the calling thread, each changed screen drawn into pixels of its own.
#include "platform/template/template_backend.h"

#include <algorithm>

namespace platform {

TemplateBackend::TemplateBackend(const TemplateOptions& options)
    : options_(options),
      screen_(std::make_unique<vga::Snapshot>()),
      pixels_(static_cast<std::size_t>(options.width) * options.height, 0xFF000000u) {}

int TemplateBackend::Play(const std::function<void()>& entry, const RunConfig& config) {
  // A stop that came before the play ends it before it begins.
  if (const std::optional<int> first = stop_.Begin(config.clock)) return *first;
  ScreenSink sink(*this);
  std::vector<Sink*> sinks(config.sinks.begin(), config.sinks.end());
  sinks.push_back(&sink);
  RunConfig run = config;
  run.sinks = sinks;
  const int code = RunProgram(entry, run);
  // What the run left after its last wait (the closing text) is shown too.
  if (vga::TakeSnapshot(*screen_)) Draw(VgaFrameAt(config.clock->Now()));
  stop_.End();
  return code;
}

void TemplateBackend::Stop(int code) { stop_.Stop(code); }

void TemplateBackend::ScreenSink::TimePassing(Ticks from, Ticks) {
  if (vga::TakeSnapshot(*backend_.screen_)) backend_.Draw(VgaFrameAt(from));
}

void TemplateBackend::Draw(int64_t vgaFrame) {
  std::fill(pixels_.begin(), pixels_.end(), 0xFF000000u);
  const bool graphics = screen_->graphics();
  if (graphics) {
    GraphicsPicture(*screen_, picture_);
  } else if (options_.glyphs) {
    TextPicture(*screen_, *options_.glyphs, vgaFrame, picture_);
  } else {
    return Present();
  }
  uint32_t colours[256];
  for (std::size_t i = 0; i < 256; ++i) {
    const Rgb c = picture_.colours[i];
    colours[i] = 0xFF000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
  }
  const Area area = FitPicture(options_.width, options_.height, ScaleMode::kSharp, picture_.width, picture_.height);
  if (area.width > 0 && area.height > 0) {
    SharpScaler& scaler = graphics ? graphicsScaler_ : textScaler_;
    scaler.Resize(area.width, area.height);
    auto* origin =
        reinterpret_cast<uint8_t*>(pixels_.data() + static_cast<std::ptrdiff_t>(area.y) * options_.width + area.x);
    scaler.Scale(picture_.indices.data(), colours, origin, options_.width * 4);
  }
  Present();
}

std::unique_ptr<TemplateBackend> OpenTemplate(const TemplateOptions& options, std::string& error) {
  // The display's: bring it up, or say why it cannot be had.
  if (options.width < 1 || options.height < 1) {
    error = "the pixels need a size of at least 1x1";
    return nullptr;
  }
  return std::make_unique<TemplateBackend>(options);
}

}  // namespace platform
