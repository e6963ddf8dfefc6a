// The picture loader and the melt at full speed: one 64,000-pixel decode, one Melt(1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/picture.h"
#include "gfx/wipes.h"
#include "platform/harness.h"
#include "platform/host.h"
#include "platform/vga.h"

namespace {

// A picture file in a temporary directory and the runtime bound to it on the virtual clock,
// with the melt unpaced, so only machine time is measured.
class Bench {
 public:
  explicit Bench(const std::vector<uint8_t>& picture) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gfx-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    if (std::FILE* f = std::fopen((dir_ / "data.001").c_str(), "wb")) {
      std::fwrite(picture.data(), 1, picture.size(), f);
      std::fclose(f);
    }
    dirFd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    run_.ReadDataFrom(dirFd_).Bind();
  }
  ~Bench() {
    run_.Unbind();
    close(dirFd_);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
  int dirFd_ = -1;
  platform::Harness run_;
};

// Every pixel a literal: the most bytes a 64,000-pixel picture reads one at a time.
std::vector<uint8_t> LiteralPicture() {
  std::vector<uint8_t> file(kVisibleBytes);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>((i * 7 + i / 320) % 0xFE);
  return file;
}

// Rows of eight-pixel runs broken by single literals, as a drawn picture with flat areas.
std::vector<uint8_t> RunPicture() {
  std::vector<uint8_t> file;
  for (std::size_t i = 0; i < kVisibleBytes / 10; ++i) {
    const auto c = static_cast<uint8_t>(i % 200);
    file.insert(file.end(), {0xFE, 8, c, static_cast<uint8_t>(c + 1), static_cast<uint8_t>(c + 2)});
  }
  return file;
}

void BM_LoadPicture(benchmark::State& state, std::vector<uint8_t> (*make)()) {
  const std::vector<uint8_t> file = make();
  Bench bench(file);
  for (auto _ : state) {
    LoadPicture("data.001");
    benchmark::DoNotOptimize(VideoMemory[63999]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK_CAPTURE(BM_LoadPicture, literals, LiteralPicture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadPicture, runs, RunPicture)->Unit(benchmark::kMicrosecond);

// 199 passes, 6,304,320 bytes copied.
void BM_Melt1(benchmark::State& state) {
  Bench bench({});
  for (std::size_t i = 0; i < kVideoMemorySize; ++i) VideoMemory[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    Melt(1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 6'304'320);
}
BENCHMARK(BM_Melt1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
