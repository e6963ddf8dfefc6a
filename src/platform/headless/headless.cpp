// The run with no display: RunProgram on the caller's thread, nothing more.
#include "platform/headless/headless.h"

namespace platform {
namespace {

class Headless final : public Backend {
 public:
  int Play(const std::function<void()>& entry, const RunConfig& config) override { return RunProgram(entry, config); }
};

}  // namespace

std::unique_ptr<Backend> OpenHeadless() { return std::make_unique<Headless>(); }

}  // namespace platform
