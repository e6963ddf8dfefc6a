// Work that one frame needs, run on several threads at once where the machine has them.
#pragma once

#include <functional>
#include <initializer_list>

namespace tool {

// Runs others each on a thread of its own and last here, and returns once all are done;
// where no thread can be had, one runs here in its turn.
void SideBySide(std::initializer_list<std::function<void()>> others, const std::function<void()>& last);

}  // namespace tool
