// How the window back end's threads wake the display loop, and how a play's study says it moved.
#include "platform/window/window_shared.h"

#include <sys/eventfd.h>

#include "platform/window/sdl_library.h"

namespace platform::windowing {

void WakeDisplay(Shared& shared) {
  if (!shared.windowUp || shared.wakePending) return;
  if (shared.wakeFd >= 0) {
    if (eventfd_write(shared.wakeFd, 1) == 0) shared.wakePending = true;
    return;
  }
  if (shared.wakeEvent == 0) return;
  SDL_Event event{};
  event.type = shared.wakeEvent;
  if (SDL_PushEvent(&event) == 1) shared.wakePending = true;
}

// From the run's thread or the display thread, never with shared's lock held.
void Study::Moved() {
  const bool studiedNow = transport.Facts().studied;
  std::lock_guard lock(shared.mutex);
  ++shared.studySerial;
  shared.studied = shared.studied || studiedNow;
  WakeDisplay(shared);
}

}  // namespace platform::windowing
