// A storyboard: one sheet of thumbnails of a run, each labelled with its time and act.
#pragma once

#include <optional>
#include <string>

#include "lib/run/timing.h"
#include "lib/screen/image.h"
#include "platform/host.h"

namespace tool {

struct StoryboardOptions {
  int dataDir = platform::kCurrentDirectory;
  Ticks every = 2 * platform::kTicksPerSecond;  // between thumbnails
  int columns = 8;                              // thumbnails a row, at most
  Ticks until = -1;                             // the last thumbnail at most this late; -1: the whole run
  std::string title;                            // the sheet's first line; empty: the frame rate and how it ended
};

// Plays the run on the virtual clock as capture does and lays out a thumbnail of the screen at
// every multiple of every, up to the first one after the program has ended (or until), on one
// RGB sheet. Nothing, and error, when there is no console font for the labels or too many
// thumbnails.
std::optional<Image> MakeStoryboard(const StoryboardOptions& options, std::string& error);

}  // namespace tool
