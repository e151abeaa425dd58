/*
 * Each change to the held state (hold, refuse, clear) bumps last_ticket_, and stored and give_back
 * act only when the ticket they compare with is still the latest. A save reads ticket() before it
 * begins and passes it to stored(); take() records the ticket so give_back() restores the taken
 * state only if nothing changed in between.
 */
#include "app/held_layouts.h"

#include <utility>

namespace vontre {

std::uint64_t HeldGridLayouts::ticket() {
  std::lock_guard lock(mutex_);
  return last_ticket_;
}

void HeldGridLayouts::hold(GridLayoutStore store, std::optional<std::string> base_active_layout_id) {
  std::optional<GridLayoutStore> dropped;  // freed outside the lock
  std::lock_guard lock(mutex_);
  dropped = std::exchange(held_.store, std::move(store));
  held_.base_active_layout_id = std::move(base_active_layout_id);
  held_.refused.reset();
  ++last_ticket_;
}

void HeldGridLayouts::refuse(std::string reason) {
  std::lock_guard lock(mutex_);
  held_.refused = std::move(reason);
  ++last_ticket_;
}

void HeldGridLayouts::stored(std::uint64_t ticket) {
  Held dropped;
  std::lock_guard lock(mutex_);
  // A mismatch means a hold, refuse or clear came after the save began; that newer state stays
  // held.
  if (ticket == last_ticket_) dropped = std::exchange(held_, Held{});
}

void HeldGridLayouts::clear() {
  Held dropped;
  std::lock_guard lock(mutex_);
  dropped = std::exchange(held_, Held{});
  ++last_ticket_;
}

HeldGridLayouts::Held HeldGridLayouts::take() {
  std::lock_guard lock(mutex_);
  taken_at_ = last_ticket_;
  return std::exchange(held_, Held{});
}

void HeldGridLayouts::give_back(Held held) {
  std::lock_guard lock(mutex_);
  if (last_ticket_ == taken_at_) std::swap(held_, held);
}

}  // namespace vontre
