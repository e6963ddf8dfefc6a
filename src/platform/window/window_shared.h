// What the window back end's threads share: the play's study (its transport) and the state the display thread, the run
// and Play hand each other.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/transport.h"
#include "platform/vga.h"
#include "platform/window/inspect_view.h"

namespace platform::windowing {

struct Shared;

// One play's transport with its host time, and how it tells the window what it did. Kept by the
// play's run, by Shared and by the display thread as it gives the viewer's commands.
struct Study final : public TransportListener {
  Study(Shared& shared, int hostSpeed) : shared(shared), time(hostSpeed), transport(time) { transport.Listen(this); }
  void Shown() override {
    if (shown) shown();
  }
  void Moved() override;

  Shared& shared;
  SystemTime time;
  Transport transport;
  // Set by the run's thread for its play: the device holds a screen to publish.
  std::function<void()> shown;
};

// What the threads of the window share: the display thread (SDL and the window), the run's
// thread of each play, and the host's thread in Play. Play's thread waits on `changed`; the
// display thread is woken through WakeDisplay. Held by every thread that uses it, so a thread
// the back end leaves behind (a display thread stuck with its server) never outlives it.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // The display thread has opened the window, or could not (error says why).
  bool opened = false;
  bool failed = false;
  std::string error;
  // The run's last frame, counted by serial, and what the console wrote outside the text screen
  // (the runtime error on standard output, or the host's message), counted by consoleSerial.
  vga::Snapshot frame{};
  // The display memory past the visible screen, which some effects write, with the frame.
  Offscreen offscreen{};
  uint64_t serial = 0;
  std::string console;
  uint64_t consoleSerial = 0;
  // The host's message, where console starts: what a run's restart leaves of it.
  std::string message;
  // The study of the play in progress (or the last); its changes counted by studySerial, and
  // whether the viewer has studied the run yet.
  std::shared_ptr<Study> study;
  uint64_t studySerial = 0;
  bool studied = false;
  // The run of the play in progress has ended with runCode; true between plays.
  bool runEnded = true;
  int runCode = 0;
  // Play asks the display thread to hold what the run left for the user; it answers `holding`.
  bool holdAsked = false;
  bool holding = false;
  // The user has ended it: the window was closed or destroyed, or a key let the hold go.
  bool closed = false;
  // The display server went away; the window is gone, the run plays on without it.
  bool displayGone = false;
  // The back end is going: the display thread closes the window and leaves, saying `left`.
  bool quit = false;
  bool left = false;
  // How the display loop is woken: it runs and takes wake-ups (windowUp); one is on its way.
  bool windowUp = false;
  bool wakePending = false;
  uint32_t wakeEvent = 0;
  // On X11 the loop is woken through this descriptor instead (see WakeDisplay); -1 elsewhere.
  int wakeFd = -1;
};

// How long Play gives a run it stopped to end before it leaves it to end on its own thread:

// Called with shared.mutex held.
// On X11 an event pushed into SDL's queue wakes SDL's wait by a message to the window, sent
// on the pushing thread over a second connection to the X server. Were the server gone by
// then, Xlib would call DisplayLost on the pushing thread, which could then neither go on nor
// come back. So the threads other than the display thread never speak to the X server; they
// wake the display loop through a descriptor of its own.
void WakeDisplay(Shared& shared);

}  // namespace platform::windowing
