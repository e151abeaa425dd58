// Broadcast channel of the LAN server: finished server message texts sent once
// and read by every subscribed connection, each at its own pace.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vontre {

using BroadcastText = std::shared_ptr<const std::string>;

class BroadcastReceiver;

// A bounded ring of the most recent texts. Sending never waits for a
// receiver: a receiver that falls more than `capacity` texts behind loses the
// oldest ones and resumes with the retained ones, in order. A text sent while
// no receiver is subscribed is dropped.
class BroadcastChannel : public std::enable_shared_from_this<BroadcastChannel> {
 public:
  static constexpr std::size_t kDefaultCapacity = 128;

  static std::shared_ptr<BroadcastChannel> create(std::size_t capacity = kDefaultCapacity);

  // Sends the text to every subscribed receiver; false when none is
  // subscribed (the text is dropped). Callable from any thread.
  bool send(std::string text);
  // The same for a text already shared (kept by others too, never copied).
  bool send(BroadcastText text);

  // A new receiver that gets every text sent after this call. `on_text` is
  // called (from the sending thread, without a lock held) after each send
  // while the receiver lives; it must not block.
  std::unique_ptr<BroadcastReceiver> subscribe(std::function<void()> on_text);

  std::size_t receiver_count() const;
  std::size_t capacity() const { return ring_.size(); }

 private:
  friend class BroadcastReceiver;
  struct Subscriber {
    std::function<void()> on_text;
  };
  using SubscriberList = std::vector<std::shared_ptr<Subscriber>>;

  explicit BroadcastChannel(std::size_t capacity);
  void unsubscribe(const Subscriber* subscriber);

  mutable std::mutex mutex_;
  std::vector<BroadcastText> ring_;
  // Sequence number of the next text sent; written under the mutex, read
  // without it to tell whether anything is waiting.
  std::atomic<std::uint64_t> next_seq_{0};
  std::shared_ptr<const SubscriberList> subscribers_;
};

// The receiving end of one subscriber. Not thread-safe on its own: one task
// reads it.
class BroadcastReceiver {
 public:
  ~BroadcastReceiver();
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;

  // The next text, skipping any lost to lag; none when nothing is waiting.
  std::optional<BroadcastText> try_receive();
  // Takes no lock.
  bool has_pending() const;
  // Texts skipped so far because this receiver lagged.
  std::uint64_t skipped() const { return skipped_; }

 private:
  friend class BroadcastChannel;
  BroadcastReceiver(std::shared_ptr<BroadcastChannel> channel,
                    std::shared_ptr<BroadcastChannel::Subscriber> subscriber, std::uint64_t next);

  std::shared_ptr<BroadcastChannel> channel_;
  std::shared_ptr<BroadcastChannel::Subscriber> subscriber_;
  std::uint64_t next_;
  std::uint64_t skipped_ = 0;
};

}  // namespace vontre
