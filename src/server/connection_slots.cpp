#include "server/connection_slots.h"

#include <algorithm>

namespace vontre {

struct ConnectionSlot::Entry {
  enum class Kind { waiting, authenticated, let_go };
  Kind kind = Kind::waiting;
  std::function<void()> let_go;  // until it is called
  std::list<std::shared_ptr<Entry>>::iterator position;  // in the waiting list while waiting
};

ConnectionLimits connection_limits_for(std::optional<std::uint64_t> open_files) {
  const std::uint64_t descriptors = open_files.value_or(kAssumedOpenFiles);
  const std::uint64_t reserve = std::min(std::clamp<std::uint64_t>(descriptors / 8, 128, 1024), descriptors / 2);
  const std::uint64_t connections = descriptors - reserve;
  const std::uint64_t kept_for_authenticated = std::min<std::uint64_t>(connections / 4, 256);
  const std::uint64_t unauthenticated = std::min<std::uint64_t>(connections - kept_for_authenticated, 2048);
  return ConnectionLimits{static_cast<std::size_t>(connections), static_cast<std::size_t>(unauthenticated)};
}

std::shared_ptr<ConnectionSlots> ConnectionSlots::create(ConnectionLimits limits) {
  return std::shared_ptr<ConnectionSlots>(new ConnectionSlots(limits));
}

ConnectionSlot ConnectionSlots::take() {
  std::function<void()> let_go;
  ConnectionSlot slot;
  {
    std::lock_guard lock(mutex_);
    // The oldest unauthenticated connection makes room for the newcomer; at
    // the cap of all connections it makes room for the next one, since its
    // descriptor is only given back once it has closed.
    if (!waiting_.empty() && (waiting_.size() >= limits_.unauthenticated || held_ >= limits_.connections)) {
      std::shared_ptr<ConnectionSlot::Entry> oldest = std::move(waiting_.front());
      waiting_.pop_front();
      oldest->kind = ConnectionSlot::Entry::Kind::let_go;
      let_go = std::move(oldest->let_go);
      oldest->let_go = nullptr;
    }
    if (held_ < limits_.connections) {
      auto entry = std::make_shared<ConnectionSlot::Entry>();
      entry->position = waiting_.insert(waiting_.end(), entry);
      ++held_;
      slot = ConnectionSlot(shared_from_this(), std::move(entry));
    }
  }
  if (let_go) let_go();
  return slot;
}

std::size_t ConnectionSlots::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t ConnectionSlots::unauthenticated() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
  if (this != &other) {
    release();
    slots_ = std::move(other.slots_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

ConnectionSlot::~ConnectionSlot() { release(); }

void ConnectionSlot::on_let_go(std::function<void()> let_go) {
  if (!entry_) return;
  {
    std::lock_guard lock(slots_->mutex_);
    if (entry_->kind != Entry::Kind::let_go) {
      entry_->let_go = std::move(let_go);
      return;
    }
  }
  let_go();
}

void ConnectionSlot::authenticated() {
  if (!entry_) return;
  std::lock_guard lock(slots_->mutex_);
  if (entry_->kind != Entry::Kind::waiting) return;
  slots_->waiting_.erase(entry_->position);
  entry_->kind = Entry::Kind::authenticated;
  entry_->let_go = nullptr;
}

void ConnectionSlot::release() {
  if (!entry_) return;
  {
    std::lock_guard lock(slots_->mutex_);
    if (entry_->kind == Entry::Kind::waiting) slots_->waiting_.erase(entry_->position);
    entry_->let_go = nullptr;
    --slots_->held_;
  }
  entry_.reset();
  slots_.reset();
}

}  // namespace vontre
