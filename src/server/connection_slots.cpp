/*
 * Tracks connection slots per peer address under one mutex: take refills the address's token
 * bucket, checks the global, unauthenticated and per-address caps, and may let go the oldest
 * waiting connection of the busiest host to make room. Each slot's shared Entry moves from waiting
 * either to authenticated, leaving its host's counts, or to let_go, counted in closing_ until its
 * handle is released. by_waiting_ orders hosts by waiting count, so the busiest is its last
 * element. Idle hosts are erased as they go idle and by a sweep in take; let-go callbacks run only
 * after the mutex is released.
 */
#include "server/connection_slots.h"

#include <algorithm>

namespace vontre {

// Shared by the handle and its host's waiting list; kind decides which counters release must undo.
struct ConnectionSlot::Entry {
  enum class Kind { waiting, authenticated, let_go };
  Kind kind = Kind::waiting;
  std::function<void()> let_go;  // until it is called
  ConnectionSlots::Host* host = nullptr;  // while unauthenticated
  std::list<std::shared_ptr<Entry>>::iterator position;  // in the host's waiting list while waiting
};

ConnectionLimits connection_limits_for(std::optional<std::uint64_t> open_files) {
  const std::uint64_t descriptors = open_files.value_or(kAssumedOpenFiles);
  // With 200 descriptors: an eighth is 25, clamped up to 128, but half is 100, so 100 are
  // reserved; connections 100, 25 kept for authenticated ones, 75 unauthenticated, 64 per address.
  // With the assumed 16384: reserve 1024, connections 15360, unauthenticated 2048.
  const std::uint64_t reserve = std::min(std::clamp<std::uint64_t>(descriptors / 8, 128, 1024), descriptors / 2);
  const std::uint64_t connections = descriptors - reserve;
  const std::uint64_t kept_for_authenticated = std::min<std::uint64_t>(connections / 4, 256);
  const std::uint64_t unauthenticated = std::min<std::uint64_t>(connections - kept_for_authenticated, 2048);
  return ConnectionLimits{static_cast<std::size_t>(connections), static_cast<std::size_t>(unauthenticated),
                          static_cast<std::size_t>(std::min<std::uint64_t>(unauthenticated, 64)), 64, 32};
}

std::shared_ptr<ConnectionSlots> ConnectionSlots::create(ConnectionLimits limits) {
  return std::shared_ptr<ConnectionSlots>(new ConnectionSlots(limits));
}

ConnectionSlots::Host& ConnectionSlots::host_of(std::string_view address, Clock::time_point now) {
  auto found = hosts_.find(std::string(address));
  if (found != hosts_.end()) return *found->second;
  auto host = std::make_unique<Host>(std::string(address));
  // A new host starts with a full burst of tokens.
  host->tokens = limits_.burst;
  host->refilled = now;
  return *hosts_.emplace(host->address, std::move(host)).first->second;
}

void ConnectionSlots::refill(Host& host, Clock::time_point now) const {
  // Tokens grow linearly with elapsed time: 0.5 s at 32 per second adds 16, capped at burst.
  if (now <= host.refilled) return;
  const double seconds = std::chrono::duration<double>(now - host.refilled).count();
  host.tokens = std::min(limits_.burst, host.tokens + seconds * limits_.per_second);
  host.refilled = now;
}

// Moves `host` by `change` waiting connections in the order of hosts.
void ConnectionSlots::count(Host& host, std::ptrdiff_t change) {
  // host.waiting has already changed, so the size before is the current size minus change; a host
  // with no waiting entries is never kept in the set, which is why size zero is skipped on either
  // side.
  const std::size_t before = host.waiting.size() - static_cast<std::size_t>(change);
  if (before > 0) by_waiting_.erase({before, &host});
  if (!host.waiting.empty()) by_waiting_.insert({host.waiting.size(), &host});
}

std::function<void()> ConnectionSlots::let_go_oldest(Host& host) {
  std::shared_ptr<ConnectionSlot::Entry> oldest = std::move(host.waiting.front());
  host.waiting.pop_front();
  count(host, -1);
  oldest->kind = ConnectionSlot::Entry::Kind::let_go;
  // The let-go connection keeps its descriptor and its host.held count until its handle is
  // released; closing_ lets the cap check discount it meanwhile.
  ++closing_;
  // The callback is taken out so it runs at most once, after take drops the lock.
  return std::exchange(oldest->let_go, nullptr);
}

// A host that holds nothing is kept until its rate has recovered, so that
// closing its connections does not give it a fresh burst.
bool ConnectionSlots::idle(const Host& host) const { return host.held == 0 && host.tokens >= limits_.burst; }

void ConnectionSlots::forget_if_idle(Host& host) {
  // idle needs held zero, so no entry still points at a host that is erased.
  if (idle(host)) hosts_.erase(hosts_.find(host.address));
}

void ConnectionSlots::forget_idle_hosts(Clock::time_point now) {
  std::erase_if(hosts_, [&](auto& entry) {
    refill(*entry.second, now);
    return idle(*entry.second);
  });
  swept_ = now;
}

ConnectionSlot ConnectionSlots::take(std::string_view address, Clock::time_point now) {
  std::function<void()> let_go;
  ConnectionSlot slot;
  {
    std::lock_guard lock(mutex_);
    if (now - swept_ >= std::chrono::seconds(1)) forget_idle_hosts(now);
    Host& host = host_of(address, now);
    refill(host, now);
    // Fewer than one token means the address opens connections too fast: the slot stays empty.
    if (host.tokens >= 1) {
      // A host at its share waits for its own connections to end. At the cap
      // the newcomer takes the room of the address holding the most when that
      // holds at least two more than the newcomer's; when every slot is held
      // (the descriptors of connections let go are given back only once they
      // have closed), the newcomer is refused and that address's oldest goes
      // for the next one.
      const bool full = held_ >= limits_.connections;
      const bool at_share = host.held >= limits_.per_address;
      // Connections let go but not yet closed are discounted, so while they close they do not
      // block newcomers.
      const bool at_cap = unauthenticated_ - closing_ >= limits_.unauthenticated;
      bool room = !full && !at_share && !at_cap;
      // Keeping closing_ under kClosingAllowance bounds how many let-gos can be pending at once.
      if ((full || (at_cap && !at_share)) && closing_ < kClosingAllowance && !by_waiting_.empty()) {
        Host& most = *by_waiting_.rbegin()->second;
        // When not full, a host is let go only if it waits at least two more than the newcomer's
        // host, e.g. 5 against 3 but not 4 against 3; when full it is always let go, yet the
        // newcomer is refused, since that descriptor frees only on close.
        if (full || most.waiting.size() > host.waiting.size() + 1) {
          let_go = let_go_oldest(most);
          room = !full;
        }
      }
      if (room) {
        auto entry = std::make_shared<ConnectionSlot::Entry>();
        entry->host = &host;
        // The entry keeps its own list position, so authenticated and release can erase it
        // directly.
        entry->position = host.waiting.insert(host.waiting.end(), entry);
        count(host, 1);
        ++host.held;
        host.tokens -= 1;
        ++unauthenticated_;
        ++held_;
        peak_ = std::max(peak_, held_);
        slot = ConnectionSlot(shared_from_this(), std::move(entry));
      }
    }
    // A host created here and refused at once still has a full bucket and holds nothing, so it is
    // erased again.
    forget_if_idle(host);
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
  return unauthenticated_;
}

std::size_t ConnectionSlots::closing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

std::size_t ConnectionSlots::take_peak() {
  std::lock_guard lock(mutex_);
  // The count restarts from the slots held now, not from zero, so the next peak covers slots still
  // open.
  return std::exchange(peak_, held_);
}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
  if (this != &other) {
    // This handle's own slot is released before taking the other's, so it is not left counted.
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
    // Under the lock the callback is either stored for a later let_go_oldest or, when the let-go
    // already happened, run at once after unlocking.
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
  // Only a waiting entry changes; a let-go one stays counted in closing_ until release.
  if (entry_->kind != Entry::Kind::waiting) return;
  ConnectionSlots::Host& host = *entry_->host;
  host.waiting.erase(entry_->position);
  slots_->count(host, -1);
  --host.held;
  --slots_->unauthenticated_;
  entry_->kind = Entry::Kind::authenticated;
  // A cleared host tells release this entry is authenticated, so only held_ is decremented there.
  entry_->host = nullptr;
  entry_->let_go = nullptr;
  slots_->forget_if_idle(host);
}

void ConnectionSlot::release() {
  if (!entry_) return;
  {
    std::lock_guard lock(slots_->mutex_);
    // A let-go entry left host.waiting in let_go_oldest but still counts in host.held and
    // closing_, so those are undone here instead.
    if (ConnectionSlots::Host* host = entry_->host) {
      if (entry_->kind == Entry::Kind::waiting) {
        host->waiting.erase(entry_->position);
        slots_->count(*host, -1);
      } else {
        --slots_->closing_;
      }
      --host->held;
      --slots_->unauthenticated_;
      slots_->forget_if_idle(*host);
    }
    entry_->let_go = nullptr;
    --slots_->held_;
  }
  entry_.reset();
  slots_.reset();
}

}  // namespace vontre
