// Fuzz target: the remix's picture files (PNG, JPEG, WebP, their EXIF), then the remix of what they decode to.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gfx/picture.h"
#include "lib/data/data_set.h"
#include "lib/remix/core/remix.h"
#include "lib/remix/picture_file.h"
#include "platform/harness.h"
#include "platform/vga.h"

namespace {

const remix::DataFiles& Defaults() {
  static const remix::DataFiles files = [] {
    remix::DataFiles f;
    const auto set = tool::MakeDataSet();
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = set[i].bytes;
    return f;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::DataFolder& folder = fuzz::DataFolder::Get();
  folder.Clear();
  folder.Put("in", fuzz::FileKind::kRegular, data, size);
  const int lowest = fuzz::LowestFreeDescriptor();

  std::string error;
  const auto picture = tool::ReadPictureFile(folder.path() + "/in", error);
  if (fuzz::LowestFreeDescriptor() != lowest) fuzz::Fail("ReadPictureFile left a file open");
  if (!picture) {
    if (error.empty() || error.find('\n') != std::string::npos) fuzz::Fail("not one line of error: " + error);
    return 0;
  }
  const std::size_t pixels = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
  if (picture->width <= 0 || picture->height <= 0 || picture->rgba.size() != pixels * 4) {
    fuzz::Fail("the pixels do not fill the picture");
  }
  // Large pictures only take longer in the remix; the reader has had them.
  if (pixels > (std::size_t{1} << 20)) return 0;

  // The same picture in all three places, the choices taken from the input's last byte.
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  remix::Options options;
  options.fit = static_cast<remix::Fit>(pick % 3);
  options.dither = static_cast<remix::Dither>(pick / 3 % 3);
  options.order = static_cast<remix::Order>(pick / 9 % 3);
  options.strength = pick % 101;
  const auto result = remix::Remix({picture, picture, picture}, options, Defaults(), error);
  if (!result) fuzz::Fail("the remix refused a picture the reader took: " + error);
  const std::vector<uint8_t>& palette = result->files[0];
  if (palette.size() != 768) fuzz::Fail("the palette file is not 768 bytes");
  uint8_t top = 0;
  for (uint8_t level : palette) top = std::max(top, level);
  if (top != 63) fuzz::Fail("the palette's highest level is " + std::to_string(top) + ", not 63");

  // Each picture file fills the screen exactly through the intro's own loader, and pictures 2
  // and 3 use layers 0 to 15 alone.
  platform::Harness run;
  for (int n = 1; n <= 3; ++n) {
    const std::vector<uint8_t>& file = result->files[static_cast<std::size_t>(n)];
    folder.Put("data.00" + std::to_string(n), fuzz::FileKind::kRegular, file.data(), file.size());
  }
  run.ReadDataFrom(folder.fd());
  run.Bind();
  for (int n = 1; n <= 3; ++n) {
    std::memset(VideoMemory, 0xAB, kVideoMemorySize);
    const std::string name = "data.00" + std::to_string(n);
    const int code = run.Call([&name] { LoadPicture(name.c_str()); });
    if (code != -1) fuzz::Fail(name + " stopped the loader with code " + std::to_string(code));
    for (std::size_t i = 64000; i < kVideoMemorySize; ++i) {
      if (VideoMemory[i] != 0xAB) fuzz::Fail(name + " holds more than 64,000 pixels");
    }
    for (std::size_t i = 0; n > 1 && i < 64000; ++i) {
      if (VideoMemory[i] > 15) fuzz::Fail(name + " has a pixel outside layers 0 to 15");
    }
  }
  run.Unbind();
  return 0;
}
