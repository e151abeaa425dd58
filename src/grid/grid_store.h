// The grid-layout store file (grid-layout.json): atomic save after validation,
// and the start-up load with the migration of single-layout files and the
// set-aside of unusable files.
#pragma once

#include <filesystem>
#include <functional>

#include "grid/grid_layout.h"
#include "support/io_error.h"
#include "support/result.h"

namespace vontre {

// Validates (invalid_input error with the message), writes the file form
// atomically and returns a copy of the store.
Result<GridLayoutStore, IoError> save_grid_layout_store(const std::filesystem::path& path,
                                                        const GridLayoutStore& store);
// The same, handing the store itself back instead of a copy; `step` (when set) is called after
// each long step (the validation, the file's text, its write).
Result<GridLayoutStore, IoError> save_grid_layout_store(const std::filesystem::path& path, GridLayoutStore&& store,
                                                        const std::function<void()>& step = {});

// The store to use: the file's valid store; a valid single layout migrated
// into a store (and saved); otherwise the default store (saved), after an
// existing unusable file was renamed aside. The error is that of a failed write.
Result<GridLayoutStore, IoError> load_grid_layout_store(const std::filesystem::path& path);

}  // namespace vontre
