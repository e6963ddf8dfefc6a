// Runtime services: Random, UpCase, the data files and their error numbers, the console, Halt.
#include "platform/runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "platform/vga.h"
#include "test_support.h"

namespace {

TEST(Random, FollowsTheFixedSeedSequence) {
  test::Runtime rt;
  const uint16_t expected[] = {0, 1, 54, 12, 17, 42, 20, 10};
  for (uint16_t e : expected) EXPECT_EQ(Random(63), e);
  // The draw is (seed * n) >> 32, so n = 0 always gives 0 and the range is never left.
  EXPECT_EQ(Random(0), 0);
  for (int i = 0; i < 10000; ++i) ASSERT_LT(Random(25), 25);
}

TEST(Random, StartsOverAtEveryRun) {
  uint16_t first[4], second[4];
  {
    test::Runtime rt;
    for (auto& v : first) v = Random(1000);
  }
  {
    test::Runtime rt;
    for (auto& v : second) v = Random(1000);
  }
  EXPECT_TRUE(std::equal(std::begin(first), std::end(first), std::begin(second)));
}

TEST(UpCase, ChangesOnlyAsciiLowerCase) {
  const std::pair<uint8_t, uint8_t> cases[] = {{'a', 'A'}, {'z', 'Z'}, {'m', 'M'},   {'A', 'A'},   {'`', '`'},
                                               {'{', '{'}, {0, 0},     {0x84, 0x84}, {0x86, 0x86}, {0xFF, 0xFF}};
  for (auto [in, out] : cases) EXPECT_EQ(UpCase(in), out) << int(in);
}

// Opens name in dir as a block file, checks it, and returns the run's exit code (-1 if it opened).
int OpenAndCheck(const test::ScratchDir& dir, const char* name, std::string* output = nullptr) {
  test::Runtime rt(dir.fd());
  const int code = rt.Call([&] {
    FileHandle f;
    OpenBlockFile(f, name);
    IoCheck();
    CloseFile(f);
    IoCheck();
  });
  if (output) *output = rt.output();
  return code;
}

TEST(DataFiles, FailuresBecomeTheSystemsErrorNumbers) {
  test::ScratchDir dir;
  dir.Write("plain", {1, 2, 3});
  chmod(dir.Write("readonly", {1, 2, 3}).c_str(), 0444);
  std::filesystem::create_directory(dir.path() / "folder");
  mkfifo((dir.path() / "fifo").c_str(), 0666);
  // A socket fails the open itself (ENXIO), which of itself would be a device error.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (dir.path() / "socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"plain", -1},       {"missing", 2},
      {"plain/inside", 3}, {"readonly", 5},  // even for root, which the kernel would let write
      {"folder", 5},       {"fifo", 5},      // not a data file; must not block the run
      {"socket", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenAndCheck(dir, c.name), c.code) << c.name;
  close(listener);
}

TEST(DataFiles, TooManyOpenFilesIsFour) {
  test::ScratchDir dir;
  dir.Write("data.000", {1});
  // The limit is lowered in a child so the test process keeps its own descriptors.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int lowest = open("/dev/null", O_RDONLY);  // the next free descriptor number
    close(lowest);
    rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    setrlimit(RLIMIT_NOFILE, &limit);
    _exit(OpenAndCheck(dir, "data.000"));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

TEST(DataFiles, ShortBlockReadIsOneHundred) {
  test::ScratchDir dir;
  dir.Write("short", std::vector<uint8_t>(767, 9));
  test::Runtime rt(dir.fd());
  uint8_t buffer[768] = {};
  const int code = rt.Call([&] {
    FileHandle f;
    OpenBlockFile(f, "short");
    IoCheck();
    ReadBlock(f, buffer, sizeof buffer);
    IoCheck();
  });
  EXPECT_EQ(code, 100);
  EXPECT_EQ(buffer[766], 9);
}

TEST(DataFiles, ByteStreamReturnsEveryByteThenEndOfFileMarks) {
  test::ScratchDir dir;
  std::vector<uint8_t> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  bytes[5] = 0x1A;  // a text end-of-file mark inside the file is an ordinary byte
  bytes[6] = '\r';
  bytes[7] = '\n';
  dir.Write("stream", bytes);
  test::Runtime rt(dir.fd());
  std::vector<uint8_t> read;
  int32_t size = 0;
  const int code = rt.Call([&] {
    FileHandle block, stream;
    OpenBlockFile(block, "stream");
    IoCheck();
    OpenByteStream(stream, "stream");  // the same file open both ways at once
    IoCheck();
    size = BlockFileSize(block);
    IoCheck();
    for (int i = 0; i < 303; ++i) {
      read.push_back(ReadStreamByte(stream));
      IoCheck();
    }
    CloseFile(stream);
    IoCheck();
    CloseFile(block);
    IoCheck();
  });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(size, 300);
  ASSERT_EQ(read.size(), 303u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.begin()));
  EXPECT_EQ(read[300], 0x1A);
  EXPECT_EQ(read[302], 0x1A);
}

// The read system calls this process has made so far, or -1 where the kernel does not count them.
int64_t ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

TEST(DataFiles, AFileCutShortWhileItIsReadIsAskedForItsEndOnce) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no read counts in /proc/self/io";
  test::ScratchDir dir;
  const auto path = dir.Write("cut", std::vector<uint8_t>(100'000, 7));
  test::Runtime rt(dir.fd());
  std::vector<uint8_t> read;
  int64_t calls = 0;
  const int code = rt.Call([&] {
    FileHandle stream;
    OpenByteStream(stream, "cut");
    IoCheck();
    read.push_back(ReadStreamByte(stream));
    // Cut to 10 bytes while the stream holds its first buffer: what it read stays, then the end.
    ASSERT_EQ(truncate(path.c_str(), 10), 0);
    const int64_t before = ReadCalls();
    for (int i = 1; i < 100'000; ++i) read.push_back(ReadStreamByte(stream));
    calls = ReadCalls() - before;
    IoCheck();
    CloseFile(stream);
    IoCheck();
  });
  EXPECT_EQ(code, -1);
  const std::size_t buffered = sizeof FileHandle::buffer;
  EXPECT_EQ(std::count(read.begin(), read.begin() + buffered, 7), static_cast<long>(buffered));
  EXPECT_EQ(std::count(read.begin() + buffered, read.end(), 0x1A), static_cast<long>(read.size() - buffered));
  // One read finds the end; the rest of the 91,808 bytes past it cost none (the count's own
  // reads of /proc add a few).
  EXPECT_LT(calls, 10);
}

TEST(RunError, MessageNamesTheNumberAndACheckSite) {
  test::ScratchDir dir;
  std::string first, again;
  EXPECT_EQ(OpenAndCheck(dir, "missing", &first), 2);
  EXPECT_EQ(OpenAndCheck(dir, "missing", &again), 2);
  EXPECT_TRUE(std::regex_match(first, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"))) << first;
  EXPECT_EQ(first, again) << "the same check site gives the same location";

  test::Runtime rt(dir.fd());
  rt.Call([] { RunError(162); });
  EXPECT_TRUE(std::regex_match(rt.output(), std::regex("Runtime error 162 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")));
  EXPECT_NE(rt.output().substr(17), first.substr(17)) << "another site, another location";
}

TEST(ErrorNumbers, LinuxErrorsMapOntoTheSystemsNumbers) {
  const std::pair<int, int> cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},
                                       {EPERM, 5},  {EROFS, 5},   {EISDIR, 5}, {EIO, 154},  {ENXIO, 152}};
  for (auto [err, code] : cases) EXPECT_EQ(platform::ErrorNumberFor(err), code) << err;
}

TEST(Console, TextColorSetsForegroundAndBlinkOnly) {
  test::Runtime rt;
  SetVideoMode(vga::kModeText);
  TextColor(14);
  WriteLine("Y");
  TextColor(3 + 16);
  WriteLine("c");
  EXPECT_EQ(vga::TextCells()[0].attr, 0x0E);
  EXPECT_EQ(vga::TextCells()[80].attr, 0x83) << "above 15 the colour blinks";
  EXPECT_EQ(vga::CursorRow(), 2);
}

TEST(Console, BreakIsNoticedAtTheNextConsoleWrite) {
  test::Runtime rt;
  SetVideoMode(vga::kModeText);
  TextColor(14);
  platform::PressBreak();
  Delay(1000);  // nothing but the console reacts
  const int code = rt.Call([] { WriteLine(); });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(vga::TextCells()[80].ch, '^');
  EXPECT_EQ(vga::TextCells()[81].ch, 'C');
  EXPECT_EQ(vga::TextCells()[81].attr, 0x0E);
  EXPECT_EQ(vga::CursorRow(), 2);
  EXPECT_EQ(vga::CursorCol(), 0);
  EXPECT_TRUE(rt.output().empty()) << "the break writes to the screen, not standard output";
}

TEST(Halt, EndsTheRunWithItsCode) {
  test::Runtime rt;
  EXPECT_EQ(rt.Call([] { Halt(7); }), 7);
  EXPECT_EQ(rt.Call([] {}), -1);
}

}  // namespace
