// The groups of frames of a video between the sampler, the encoders and the muxer, with the packets they hold for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/files/interrupt.h"
#include "lib/run/timing.h"
#include "lib/video/packet_list.h"
#include "platform/host.h"
#include "platform/vga.h"

namespace tool {

// One frame of a group: the screen it shows, shared with the frames that hold it.
struct FrameJob {
  int64_t frame;
  Ticks time;
  std::shared_ptr<const vga::Snapshot> screen;
  bool changed;
};

// A packet a group holds for the muxer: in memory, or with its bytes in the group's spill file.
struct HeldPacket {
  AVPacket* packet;     // its times and flags; its data too unless spilled
  int64_t offset = -1;  // where the data lies in the spill file, or -1
  int size = 0;
};

struct Group {
  std::vector<FrameJob> frames;
  int64_t cost = 0;
  // Its packets not yet muxed and what of them is in memory; the queue's lock guards both.
  std::vector<HeldPacket> held;
  std::size_t bytes = 0;
  std::string error;
  bool done = false;
  // Written by its encoder alone, read by the muxer once a packet's place is published.
  int spill = -1;
  int64_t spilled = 0;
  Group() = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group();
};

class GroupQueue {
 public:
  // limit: the groups in hand at once; heldBytes: what a group that is not the oldest may hold
  // of packets in memory; past that they go to an unnamed file in spillDirectory (beside the
  // output, which needs the room anyway), or where none can be made its encoder waits its turn.
  GroupQueue(std::size_t limit, std::size_t heldBytes, std::string spillDirectory)
      : limit_(limit), heldBytes_(heldBytes), spillDirectory_(std::move(spillDirectory)) {}

  // The sampler: hands a group over; waits, muxing what is done, while too many are in hand or
  // waiting for an encoder. The sampler runs far ahead of the encoders, and a waiting group
  // holds its screens: two are enough for the next encoder free to find one.
  template <typename Mux>
  bool Submit(std::unique_ptr<Group> group, Mux&& mux) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(group.get());
      inOrder_.push_back(std::move(group));
    }
    changed_.notify_all();
    for (;;) {
      if (!mux()) return false;
      std::unique_lock lock(mutex_);
      if ((inOrder_.size() < limit_ && waiting_.size() < kWaiting) || stopped_) return !stopped_;
      changed_.wait_for(lock, std::chrono::milliseconds(20));
      if (Interrupted()) return false;
    }
  }

  // The encoders: the next group to encode, or nothing once there is none to come.
  Group* Take();

  // An encoder: packets for its group, taken from packets; false once the capture stops.
  bool Add(Group* group, PacketList& packets);

  void Done(Group* group);

  // The muxer: the packets the oldest group has so far, in order, taken out of it; once it is
  // encoded it leaves the queue with its last ones, and ended and error say so. False when
  // there is nothing new.
  bool TakeOldest(PacketList& packets, bool& ended, std::string& error);

  // Waits a little for a group to finish; false once none is left.
  bool WaitForMore();

  void Close();
  void Stop();
  bool stopped();
  // Whether group is the one the muxer takes next, which the encoders of later groups may be
  // waiting for.
  bool oldest(const Group* group);

 private:
  // packet's bytes to group's spill file, entry where they went; false when they cannot go.
  bool Spill(Group& group, AVPacket* packet, HeldPacket& entry);

  static constexpr std::size_t kWaiting = 2;

  std::size_t limit_;
  std::size_t heldBytes_;
  std::string spillDirectory_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Group*> waiting_;
  std::deque<std::unique_ptr<Group>> inOrder_;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace tool
