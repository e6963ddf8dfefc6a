// The RLE picture loader: literals, runs and their length bytes, the end of the file, wrapping.
#include "gfx/picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/vga.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Pixels {
  std::size_t count;
  uint8_t value;
};

Bytes Repeat(std::size_t n, uint8_t v) { return Bytes(n, v); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An earlier picture that changes from byte to byte, so a stray write of one colour shows.
uint8_t Earlier(std::size_t offset) { return static_cast<uint8_t>(offset * 13 + offset / 256 + 0x40); }

void FillWithEarlierPicture() {
  for (std::size_t i = 0; i < kVideoMemorySize; ++i) VideoMemory[i] = Earlier(i);
}

// Decodes bytes as "data.001" over the earlier picture; returns the run's exit code.
int Decode(const Bytes& bytes) {
  test::ScratchDir dir;
  dir.Write("data.001", bytes);
  test::Runtime rt(dir.fd());
  FillWithEarlierPicture();
  return rt.Call([] { LoadPicture("data.001"); });
}

TEST(PictureLoader, DecodesTokensAsTheFormatReads) {
  const Bytes fullScreen = Cat({{0xFE}, Repeat(250, 0xFF), {0xFA, 0x33}});
  const struct {
    const char* name;
    Bytes file;
    std::vector<Pixels> written;  // from offset 0; every later offset keeps the earlier picture
  } cases[] = {
      {"literals and a run", {0x01, 0x02, 0xFE, 0x03, 0x07, 0x05}, {{1, 0x01}, {1, 0x02}, {3, 0x07}, {1, 0x05}}},
      {"a lone FEh pixel", {0xFE, 0x01, 0xFE}, {{1, 0xFE}}},
      {"a length byte of FEh", {0xFE, 0xFE, 0x07}, {{254, 0x07}}},
      {"length 0", {0xFE, 0x00, 0x2A}, {}},
      {"length 0 then a literal", {0xFE, 0x00, 0x2A, 0x09}, {{1, 0x09}}},
      {"255", {0xFE, 0xFF, 0x00, 0x2A}, {{255, 0x2A}}},
      {"300", {0xFE, 0xFF, 0x2D, 0x2A}, {{300, 0x2A}}},
      {"600", {0xFE, 0xFF, 0xFF, 0x5A, 0x2A}, {{600, 0x2A}}},
      {"510", {0xFE, 0xFF, 0xFF, 0x00, 0x2A}, {{510, 0x2A}}},
      {"FFh as value byte", {0xFE, 0x02, 0xFF, 0xFF}, {{2, 0xFF}, {1, 0xFF}}},
      {"a whole screen in 253 bytes", fullScreen, {{64000, 0x33}}},
      {"1Ah inside the file", {0x1A, 0x1A}, {{2, 0x1A}}},
      {"an empty file", {}, {{1, 0x1A}}},
      {"a lone FEh", {0xFE}, {{26, 0x1A}}},
      {"no value byte", {0xFE, 0x05}, {{5, 0x1A}}},
      {"cut inside the length bytes", {0xFE, 0xFF}, {{281, 0x1A}}},
      {"cut after a continuing length byte", {0xFE, 0xFF, 0xFF}, {{536, 0x1A}}},
      {"length 65,536 writes nothing", Cat({{0xFE}, Repeat(257, 0xFF), {0x01, 0x44}}), {}},
      {"length 65,537 writes one", Cat({{0xFE}, Repeat(257, 0xFF), {0x02, 0x44}}), {{1, 0x44}}},
      {"1,000 pixels over an earlier picture", Cat({Repeat(999, 0x05), {0xFE, 0x01, 0x06}}), {{999, 0x05}, {1, 0x06}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Decode(c.file), -1) << c.name;
    std::size_t offset = 0;
    for (const Pixels& run : c.written) {
      for (std::size_t i = 0; i < run.count; ++i, ++offset) {
        ASSERT_EQ(VideoMemory[offset], run.value) << c.name << " at offset " << offset;
      }
    }
    for (; offset < kVideoMemorySize; ++offset) {
      ASSERT_EQ(VideoMemory[offset], Earlier(offset)) << c.name << ": offset " << offset << " was written";
    }
  }
}

TEST(PictureLoader, OutputPositionWrapsAtTheEndOfTheSegment) {
  // 65,535 pixels of A, one literal B at offset 65,535, then 464 pixels of C from offset 0:
  // 66,000 pixels in all.
  const Bytes file = Cat({{0xFE}, Repeat(257, 0xFF), {0x00, 0xAA, 0xBB, 0xFE, 0xFF, 0xD1, 0xCC}});
  ASSERT_EQ(Decode(file), -1);
  for (std::size_t i = 0; i < 464; ++i) ASSERT_EQ(VideoMemory[i], 0xCC) << i;
  for (std::size_t i = 464; i < 65535; ++i) ASSERT_EQ(VideoMemory[i], 0xAA) << i;
  EXPECT_EQ(VideoMemory[65535], 0xBB);
}

TEST(PictureLoader, AnyFileDecodesWithinTheSegment) {
  // Files made of the bytes that steer the decoder: long length chains, runs cut off at the
  // end, many wraps of the output position. Each must decode and return.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const uint8_t steering[] = {0xFE, 0xFF, 0x00, 0x1A, 0x01};
  for (int trial = 0; trial < 40; ++trial) {
    Bytes file(next() % 3000);
    for (auto& b : file) b = (next() % 4 == 0) ? static_cast<uint8_t>(next()) : steering[next() % 5];
    ASSERT_EQ(Decode(file), -1) << "trial " << trial;
  }
}

TEST(PictureLoader, FailuresEndTheRunAndLeaveTheScreen) {
  test::ScratchDir dir;
  chmod(dir.Write("readonly", {0x01, 0x02}).c_str(), 0444);
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"missing", 2},
      {"readonly", 5},  // the block file asks for write access, refused even for root
      {"readonly/inside", 3},
  };
  for (const auto& c : cases) {
    test::Runtime rt(dir.fd());
    FillWithEarlierPicture();
    EXPECT_EQ(rt.Call([&] { LoadPicture(c.name); }), c.code) << c.name;
    EXPECT_EQ(rt.output().rfind("Runtime error 00" + std::to_string(c.code) + " at ", 0), 0u) << rt.output();
    for (std::size_t i = 0; i < kVideoMemorySize; ++i) ASSERT_EQ(VideoMemory[i], Earlier(i)) << c.name;
  }
}

TEST(PictureLoader, NeedsTwoFileHandlesAtOnce) {
  test::ScratchDir dir;
  dir.Write("data.001", {0x01, 0x02});
  // With one descriptor free the block file opens and the byte stream cannot: error 4.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int lowest = open("/dev/null", O_RDONLY);
    close(lowest);
    rlimit limit{static_cast<rlim_t>(lowest + 1), static_cast<rlim_t>(lowest + 1)};
    setrlimit(RLIMIT_NOFILE, &limit);
    test::Runtime rt(dir.fd());
    _exit(rt.Call([] { LoadPicture("data.001"); }));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

}  // namespace
