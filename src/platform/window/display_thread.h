// The window back end's display thread: SDL's video, the window, its event loop and what the X server says.
#pragma once

#include <memory>
#include <string>

#include "platform/window/window_backend.h"
#include "platform/window/window_shared.h"

namespace platform::windowing {

// The display thread's body, on a thread the back end starts and never joins: brings SDL's video
// up on one of drivers (SDL_HINT_VIDEODRIVER's list) and opens the window as options say, says
// in shared how that went, then presents what the runs publish and hands the user's input on
// until the window is closed, the display goes or the back end does (shared->quit). A display
// thread that met a lost X server stays in Xlib's handler until the process ends.
void RunDisplay(const WindowOptions& options, const std::string& drivers, const std::shared_ptr<Shared>& shared);

}  // namespace platform::windowing
