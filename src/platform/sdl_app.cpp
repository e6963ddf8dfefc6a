// The intro program's host: real clock; the window and terminal come in later.
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/host.h"

namespace platform {

int RunIntroApplication(void (*entry)()) {
  RealClock clock;
  RunConfig config;
  config.clock = &clock;
  return RunProgram(entry, config);
}

}  // namespace platform
