// The encoders of a video held to the capture's memory as they run: MemoryGate.
#include "lib/video/memory_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

const auto kNever = [] { return false; };

TEST(MemoryGate, StartsAnEncoderOnlyWhileTheCaptureStaysInItsBudget) {
  // 100 before any encoder, 500 in all, 100 an encoder by the model: four fit.
  int64_t resident = 100;
  tool::MemoryGate gate(500, 100, [&] { return resident; });
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(gate.Enter(kNever, kNever)) << i;
  EXPECT_FALSE(gate.MayEnter()) << "a fifth would take 600";
  gate.Leave();
  EXPECT_TRUE(gate.MayEnter());
  ASSERT_TRUE(gate.Enter(kNever, kNever));

  // The four are seen to take 150 each: what the next needs is what they take, and it stays
  // so when they take less (memory the allocator keeps is still the process's).
  resident = 100 + 4 * 150;
  gate.Look();
  EXPECT_EQ(gate.perEncoder(), 150);
  resident = 120;
  gate.Look();
  EXPECT_EQ(gate.perEncoder(), 150);
  gate.Leave();
  gate.Leave();
  EXPECT_FALSE(gate.MayEnter()) << "two at work and a third: 100 + 3 x 150 is past 500";
  gate.Leave();
  EXPECT_TRUE(gate.MayEnter()) << "one at work and a second: 400";
}

TEST(MemoryGate, OneAlwaysStartsAndTheOldestGroupIsNeverHeldBack) {
  // An encoder larger than the budget still starts when none is at work; and the group the
  // muxer waits for starts whatever the others take, since they may be waiting for it.
  tool::MemoryGate gate(500, 1000, [] { return int64_t{100}; });
  ASSERT_TRUE(gate.Enter(kNever, kNever));
  EXPECT_FALSE(gate.MayEnter());
  EXPECT_TRUE(gate.Enter(kNever, [] { return true; }));
  // A capture that stops lets a waiting worker go without an encoder.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(gate.Enter([] { return true; }, kNever));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(MemoryGate, AWorkerHeldBackStartsOnceAnotherLeaves) {
  tool::MemoryGate gate(500, 300, [] { return int64_t{100}; });
  ASSERT_TRUE(gate.Enter(kNever, kNever));
  std::atomic<bool> entered{false};
  std::thread second([&] { entered = gate.Enter(kNever, kNever); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(entered) << "100 + 2 x 300 is past 500";
  gate.Leave();
  second.join();
  EXPECT_TRUE(entered);
}

TEST(MemoryGate, ResidentBytesIsThisProcesssOwn) {
  // A block of 64 MB touched shows in what the process holds, at least most of it.
  const int64_t before = tool::ResidentBytes();
  ASSERT_GT(before, 0);
  std::vector<char> block(64 << 20);
  // Written through volatile, so that no write is left out.
  volatile char* bytes = block.data();
  for (std::size_t i = 0; i < block.size(); i += 4096) bytes[i] = 1;
  EXPECT_GT(tool::ResidentBytes() - before, int64_t{48} << 20);
}

}  // namespace
