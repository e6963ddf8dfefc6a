// The groups of frames in hand: each encoded on its own, muxed in order, the packets of those that must wait held in
// bounds.
#include "lib/video/group_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tool {

Group::~Group() {
  for (HeldPacket& entry : held) Av().av_packet_free(&entry.packet);
  if (spill >= 0) close(spill);
}

Group* GroupQueue::Take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || closed_ || !waiting_.empty(); });
  if (stopped_ || waiting_.empty()) return nullptr;
  Group* group = waiting_.front();
  waiting_.pop_front();
  lock.unlock();
  changed_.notify_all();
  return group;
}

bool GroupQueue::Spill(Group& group, AVPacket* packet, HeldPacket& entry) {
  if (group.spill < 0) {
    // Unnamed: it is gone however the capture ends, and names nothing beside the output.
    group.spill = open(spillDirectory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (group.spill < 0) return false;
  }
  AVPacket* shell = Av().av_packet_alloc();
  if (!shell || Av().av_packet_copy_props(shell, packet) < 0) {
    Av().av_packet_free(&shell);
    return false;
  }
  for (int written = 0; written < packet->size;) {
    const ssize_t n = pwrite(group.spill, packet->data + written, static_cast<std::size_t>(packet->size - written),
                             group.spilled + written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk, say: the packet stays in memory, and the encoder waits its turn.
      Av().av_packet_free(&shell);
      return false;
    }
    written += static_cast<int>(n);
  }
  entry = HeldPacket{shell, group.spilled, packet->size};
  group.spilled += packet->size;
  return true;
}

bool GroupQueue::Add(Group* group, PacketList& packets) {
  bool wait = false;
  for (AVPacket*& packet : packets) {
    const auto size = static_cast<std::size_t>(packet->size);
    bool toFile = false;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) break;
      // Past its share of memory a group that is not the oldest writes its packets to its file.
      toFile = inOrder_.front().get() != group && group->bytes + size > heldBytes_;
      if (!toFile) {
        group->held.push_back(HeldPacket{packet});
        group->bytes += size;
        packet = nullptr;
        continue;
      }
    }
    HeldPacket entry{nullptr};
    const bool spilled = Spill(*group, packet, entry);
    std::lock_guard lock(mutex_);
    if (spilled) {
      Av().av_packet_free(&packet);
      group->held.push_back(entry);
    } else {
      group->held.push_back(HeldPacket{packet});
      group->bytes += size;
      packet = nullptr;
      wait = true;
    }
  }
  FreePackets(packets);
  std::unique_lock lock(mutex_);
  if (wait) {
    changed_.wait(lock, [&] { return stopped_ || group->bytes <= heldBytes_ || inOrder_.front().get() == group; });
  }
  return !stopped_;
}

void GroupQueue::Done(Group* group) {
  {
    std::lock_guard lock(mutex_);
    group->done = true;
  }
  changed_.notify_all();
}

bool GroupQueue::TakeOldest(PacketList& packets, bool& ended, std::string& error) {
  ended = false;
  std::vector<HeldPacket> taken;
  std::unique_ptr<Group> finished;
  Group* oldest = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (inOrder_.empty()) return false;
    oldest = inOrder_.front().get();
    taken.swap(oldest->held);
    oldest->bytes = 0;
    if (oldest->done) {
      ended = true;
      error = oldest->error;
      // Kept until its spilled packets are read back.
      finished = std::move(inOrder_.front());
      inOrder_.pop_front();
    }
  }
  // An encoder waiting its turn may now have it.
  if (ended) changed_.notify_all();
  for (HeldPacket& entry : taken) {
    errno = 0;
    if (entry.offset >= 0 && error.empty()) {
      AVPacket* packet = Av().av_packet_alloc();
      bool read =
          packet && Av().av_new_packet(packet, entry.size) >= 0 && Av().av_packet_copy_props(packet, entry.packet) >= 0;
      for (int got = 0; read && got < entry.size;) {
        const ssize_t n =
            pread(oldest->spill, packet->data + got, static_cast<std::size_t>(entry.size - got), entry.offset + got);
        if (n < 0 && errno == EINTR) continue;
        read = n > 0;
        if (read) got += static_cast<int>(n);
      }
      if (!read) {
        error = std::string("cannot read back the packets held on disk: ") +
                (errno ? std::strerror(errno) : "the file is short");
        Av().av_packet_free(&packet);
        ended = true;
      } else {
        packets.push_back(packet);
      }
      Av().av_packet_free(&entry.packet);
    } else if (entry.offset < 0) {
      packets.push_back(entry.packet);
      entry.packet = nullptr;
    } else {
      Av().av_packet_free(&entry.packet);
    }
  }
  return ended || !packets.empty();
}

bool GroupQueue::WaitForMore() {
  std::unique_lock lock(mutex_);
  if (inOrder_.empty()) return false;
  changed_.wait_for(lock, std::chrono::milliseconds(20));
  return true;
}

void GroupQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

void GroupQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool GroupQueue::stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool GroupQueue::oldest(const Group* group) {
  std::lock_guard lock(mutex_);
  return !inOrder_.empty() && inOrder_.front().get() == group;
}

}  // namespace tool
