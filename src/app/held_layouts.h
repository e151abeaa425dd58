// The layouts that the window's page holds and no save has stored yet. The page hands over
// each copy of its working copy as it changes (hold_grid_layouts), and each save hands over
// the copy it carries; the program keeps the newest valid one in memory, so that it can store
// it itself when the page cannot: at the stop, and after the page's web process ended.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "grid/grid_layout.h"

namespace vontre {

class HeldGridLayouts {
 public:
  // What a stop or a page end finds: the newest valid copy with the active layout id it was
  // based on, and why a newer copy was refused (its edits are in no copy the program can store).
  struct Held {
    std::optional<GridLayoutStore> store;
    std::optional<std::string> base_active_layout_id;
    std::optional<std::string> refused;
  };

  // The number of the last change; a save notes it when it begins.
  std::uint64_t ticket();
  // A valid copy handed over: it is held from now on.
  void hold(GridLayoutStore store, std::optional<std::string> base_active_layout_id);
  // A newer copy was refused for `reason`: the valid copy held before stays.
  void refuse(std::string reason);
  // A save that began at `ticket` stored the page's copy: nothing is held any more, unless a
  // copy was handed over since.
  void stored(std::uint64_t ticket);
  // The page discarded its edits.
  void clear();
  // What is held; nothing is held afterwards.
  Held take();
  // A store of what take() gave failed: it is held again, unless a copy came since.
  void give_back(Held held);

 private:
  std::mutex mutex_;
  Held held_;
  std::uint64_t last_ticket_ = 0;
  std::uint64_t taken_at_ = 0;
};

}  // namespace vontre
