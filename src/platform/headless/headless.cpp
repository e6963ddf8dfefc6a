// The run with no display: RunProgram on the caller's thread, nothing more.
#include "platform/headless/headless.h"

namespace platform {
namespace {

class Headless final : public Backend {
 public:
  int Play(const std::function<void()>& entry, const RunConfig& config) override {
    if (const std::optional<int> first = stop_.Begin(config.clock)) return *first;
    const int code = RunProgram(entry, config);
    stop_.End();
    return code;
  }

  void Stop(int code) override { stop_.Stop(code); }

 private:
  PlayStop stop_;
};

}  // namespace

std::unique_ptr<Backend> OpenHeadless() { return std::make_unique<Headless>(); }

}  // namespace platform
