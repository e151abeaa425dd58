// Walks over grid records: the action a button runs for a gesture, and store
// copies with the references to a deleted user script or media file neutralised.
#pragma once

#include <string_view>
#include <utility>

#include "grid/grid_layout.h"

namespace vontre {

// tap: onTap when set, else the main action; other gestures: their slot, else none.
GridAction action_for_trigger(const GridButton& button, GridTriggerKind trigger);

// run_script actions whose trimmed scriptId equals the trimmed id become none.
std::pair<GridLayoutStore, bool> strip_script_references(const GridLayoutStore& store, std::string_view script_id);

// Background media URLs that refer to the asset become empty and open_url
// actions that refer to it become none. A text refers to the asset when,
// trimmed, it equals the trimmed url path, or it is an absolute http/https URL
// whose path equals it.
std::pair<GridLayoutStore, bool> strip_media_references(const GridLayoutStore& store, std::string_view url_path);

// The rule above for one text.
bool media_reference_matches(std::string_view text, std::string_view url_path);

}  // namespace vontre
