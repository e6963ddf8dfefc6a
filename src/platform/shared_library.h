// Libraries found at run time through the dynamic linker, so that a program starts without them.
#pragma once

#include <string>

namespace platform {

// A library opened by the name it is installed under, for the life of the process as a linked
// one would be (it is never closed), and its functions found by their names. The window's SDL2
// and Xlib, and the tools' video libraries, are loaded through it when they are first needed.
class SharedLibrary {
 public:
  // Called once, before any Find: false when the dynamic linker cannot open soname, and why()
  // then says what it said.
  bool Open(const char* soname);
  const std::string& why() const { return why_; }

  // Points function at the library's function of that name; one it lacks leaves function null,
  // and the first such is the one missing() names.
  template <typename Function>
  void Find(Function& function, const char* name) {
    function = reinterpret_cast<Function>(Symbol(name));
    if (!function && !missing_) missing_ = name;
  }
  // The first function that Find did not find, or nullptr.
  const char* missing() const { return missing_; }

 private:
  void* Symbol(const char* name) const;

  void* handle_ = nullptr;
  const char* missing_ = nullptr;
  std::string why_;
};

}  // namespace platform
