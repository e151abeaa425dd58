/*
 * Implements the broadcast ring: send stores each text at slot seq mod capacity under the mutex,
 * advances next_seq_, then calls every subscriber's callback outside the lock from a snapshot of
 * the subscriber list. Each receiver keeps its own next sequence number and reads the ring under
 * the channel's mutex, jumping forward when texts it had not read were overwritten. Subscribing
 * and unsubscribing replace the whole list instead of editing it, so a send already walking its
 * snapshot is not disturbed.
 */
#include "server/broadcast_channel.h"

#include <algorithm>

namespace vontre {

std::shared_ptr<BroadcastChannel> BroadcastChannel::create(std::size_t capacity) {
  return std::shared_ptr<BroadcastChannel>(new BroadcastChannel(capacity));
}

// A capacity of zero becomes one, so the modulo in send and try_receive never divides by zero.
BroadcastChannel::BroadcastChannel(std::size_t capacity)
    : ring_(std::max<std::size_t>(capacity, 1)), subscribers_(std::make_shared<const SubscriberList>()) {}

bool BroadcastChannel::send(std::string text) { return send(std::make_shared<const std::string>(std::move(text))); }

bool BroadcastChannel::send(BroadcastText shared) {
  std::shared_ptr<const SubscriberList> subscribers;
  {
    std::lock_guard lock(mutex_);
    if (subscribers_->empty()) return false;
    const std::uint64_t seq = next_seq_.load(std::memory_order_relaxed);
    ring_[seq % ring_.size()] = std::move(shared);
    // The release store pairs with the acquire load in has_pending, which reads without the lock.
    next_seq_.store(seq + 1, std::memory_order_release);
    // The snapshot keeps the list alive after the lock is dropped, even if a receiver unsubscribes
    // meanwhile.
    subscribers = subscribers_;
  }
  for (const auto& subscriber : *subscribers) subscriber->on_text();
  return true;
}

std::unique_ptr<BroadcastReceiver> BroadcastChannel::subscribe(std::function<void()> on_text) {
  auto subscriber = std::make_shared<Subscriber>(Subscriber{std::move(on_text)});
  std::lock_guard lock(mutex_);
  auto list = std::make_shared<SubscriberList>(*subscribers_);
  list->push_back(subscriber);
  subscribers_ = std::move(list);
  return std::unique_ptr<BroadcastReceiver>(
      new BroadcastReceiver(shared_from_this(), std::move(subscriber), next_seq_.load(std::memory_order_relaxed)));
}

std::size_t BroadcastChannel::receiver_count() const {
  std::lock_guard lock(mutex_);
  return subscribers_->size();
}

void BroadcastChannel::unsubscribe(const Subscriber* subscriber) {
  std::lock_guard lock(mutex_);
  auto list = std::make_shared<SubscriberList>();
  list->reserve(subscribers_->size());
  for (const auto& entry : *subscribers_) {
    if (entry.get() != subscriber) list->push_back(entry);
  }
  subscribers_ = std::move(list);
}

BroadcastReceiver::BroadcastReceiver(std::shared_ptr<BroadcastChannel> channel,
                                     std::shared_ptr<BroadcastChannel::Subscriber> subscriber,
                                     std::uint64_t next)
    : channel_(std::move(channel)), subscriber_(std::move(subscriber)), next_(next) {}

BroadcastReceiver::~BroadcastReceiver() { channel_->unsubscribe(subscriber_.get()); }

std::optional<BroadcastText> BroadcastReceiver::try_receive() {
  std::lock_guard lock(channel_->mutex_);
  const std::uint64_t end = channel_->next_seq_.load(std::memory_order_relaxed);
  const std::uint64_t capacity = channel_->ring_.size();
  if (next_ >= end) return std::nullopt;
  // With capacity 4, end 10 and next_ 3, texts 3 to 5 were overwritten, so skipped_ grows by 3 and
  // reading resumes at 6.
  if (end - next_ > capacity) {
    skipped_ += end - capacity - next_;
    next_ = end - capacity;
  }
  BroadcastText text = channel_->ring_[next_ % capacity];
  ++next_;
  return text;
}

bool BroadcastReceiver::has_pending() const { return next_ < channel_->next_seq_.load(std::memory_order_acquire); }

}  // namespace vontre
