// Work that one frame needs, run on several threads at once: a thread each, or here in turn where none can be had.
#include "lib/video/side_by_side.h"

#include <future>
#include <system_error>
#include <vector>

namespace tool {

void SideBySide(std::initializer_list<std::function<void()>> others, const std::function<void()>& last) {
  std::vector<std::future<void>> made;
  made.reserve(others.size());
  for (const std::function<void()>& part : others) {
    try {
      made.push_back(std::async(std::launch::async, part));
    } catch (const std::system_error&) {
      part();
    }
  }
  last();
  for (std::future<void>& part : made) part.get();
}

}  // namespace tool
