// ffmpeg's libraries found at run time through the dynamic linker, once: every other command starts without them.
#include "lib/video/libav_library.h"

namespace tool {
namespace {

// Binds ffmpeg's functions at run time into one table of pointers that callers reach through Av().
// LoadLibav opens five libraries in turn with OpenVideoLibrary, stopping at the first that fails,
// and fills a local table that is copied here only once all five are complete. Until then the
// pointers here are null, so LoadLibav must have returned true before a call goes through Av().
LibavLibrary libav;

#define INTRO_AV_TEXT(x) #x
// major is expanded before it is passed on, so the text holds its number: avutil with a major of
// 59 gives libavutil.so.59.
#define INTRO_AV_SONAME(name, major) "lib" name ".so." INTRO_AV_TEXT(major)

}  // namespace

bool OpenVideoLibrary(const char* soname, const char* package, std::string& error,
                      const std::function<void(platform::SharedLibrary&)>& find) {
  platform::SharedLibrary library;
  if (!library.Open(soname)) {
    error = std::string("cannot encode or decode videos: ") + soname + " is missing (install " + package + ")";
    return false;
  }
  find(library);
  // find returns nothing, so a failed lookup is learnt from the library afterwards.
  if (library.missing()) {
    error = std::string("cannot encode or decode videos: ") + soname + " has no " + library.missing();
    return false;
  }
  return true;
}

bool LoadLibav(std::string& error) {
  static bool loaded = false;
  if (loaded) return true;
  // A failure halfway leaves only this local table partly filled, and loaded stays false, so a
  // later call starts again from the first library.
  LibavLibrary found;
#define INTRO_AV_FIND(name) library.Find(found.name, #name);
  // The libraries stay loaded for the life of the process, as linked ones would.
  const bool complete =
      OpenVideoLibrary(INTRO_AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                       "libavutil" INTRO_AV_TEXT(LIBAVUTIL_VERSION_MAJOR), error,
                       [&](platform::SharedLibrary& library) { INTRO_AVUTIL_FUNCTIONS(INTRO_AV_FIND) }) &&
      OpenVideoLibrary(INTRO_AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                       "libavcodec" INTRO_AV_TEXT(LIBAVCODEC_VERSION_MAJOR), error,
                       [&](platform::SharedLibrary& library) { INTRO_AVCODEC_FUNCTIONS(INTRO_AV_FIND) }) &&
      OpenVideoLibrary(INTRO_AV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
                       "libavformat" INTRO_AV_TEXT(LIBAVFORMAT_VERSION_MAJOR), error,
                       [&](platform::SharedLibrary& library) { INTRO_AVFORMAT_FUNCTIONS(INTRO_AV_FIND) }) &&
      OpenVideoLibrary(INTRO_AV_SONAME("avfilter", LIBAVFILTER_VERSION_MAJOR),
                       "libavfilter" INTRO_AV_TEXT(LIBAVFILTER_VERSION_MAJOR), error,
                       [&](platform::SharedLibrary& library) { INTRO_AVFILTER_FUNCTIONS(INTRO_AV_FIND) }) &&
      OpenVideoLibrary(INTRO_AV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
                       "libswscale" INTRO_AV_TEXT(LIBSWSCALE_VERSION_MAJOR), error,
                       [&](platform::SharedLibrary& library) { INTRO_SWSCALE_FUNCTIONS(INTRO_AV_FIND) });
#undef INTRO_AV_FIND
  if (!complete) return false;
  libav = found;
  loaded = true;
  return true;
}

const LibavLibrary& Av() { return libav; }

}  // namespace tool
