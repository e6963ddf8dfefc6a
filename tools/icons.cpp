// make-icons: the desktop icons, cut from the title picture as the intro shows it, written at build time.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "lib/png/png_io.h"
#include "lib/run/sampler.h"
#include "lib/screen/render.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "make-icons: %s\n", message.c_str());
  return 1;
}

// The title stands at full brightness from the end of its fade to 4 s later.
constexpr platform::Ticks kTitleAt = 4 * platform::kTicksPerSecond;
// Shown at 4:3, 240 of the 320 columns and all 200 rows are a square: the middle of the title.
constexpr int kCropWidth = 240;
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace

// Writes OUT/NxN/apps/NAME.png for each icon size, from the data set in DATA.
int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: make-icons DATA OUT NAME");
  const int dir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail(std::string("cannot open '") + argv[1] + "': " + std::strerror(errno));
  tool::SampleOptions options;
  options.dataDir = dir;
  options.rate = tool::Rate{platform::kTicksPerSecond, 1};
  options.firstFrame = kTitleAt;
  options.endFrame = kTitleAt + 1;
  tool::Image title;
  tool::SampleRun(options, [&](const tool::Sample& sample) {
    title = tool::ToRgbImage(tool::RenderGraphics(sample.screen));
    return false;
  });
  close(dir);
  if (title.pixels.empty()) return Fail("the run showed no title");
  tool::Image square;
  square.width = kCropWidth;
  square.height = kScreenHeight;
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* row =
        &title.pixels[static_cast<std::size_t>(y * kScreenWidth + (kScreenWidth - kCropWidth) / 2) * 3];
    square.pixels.insert(square.pixels.end(), row, row + kCropWidth * 3);
  }
  for (int size : kSizes) {
    tool::Image icon;
    icon.width = size;
    icon.height = size;
    icon.pixels.resize(static_cast<std::size_t>(size) * size * 3);
    tool::AreaScaler(kCropWidth, kScreenHeight, size, size).ToRgb(square, icon.pixels.data());
    const std::filesystem::path out =
        std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    const std::string error = tool::WritePng((out / (std::string(argv[3]) + ".png")).string(), icon);
    if (!error.empty()) return Fail(error);
  }
  return 0;
}
