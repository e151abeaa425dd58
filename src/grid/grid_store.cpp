/*
 * Saves and loads the grid layout store file. Both save overloads go through
 * write_grid_layout_store_file, which validates the store, renders the pretty file text and writes
 * it atomically, so an invalid store never reaches disk. load_grid_layout_store fills a
 * StoreFileRules with a parser, a single-layout migration, the built-in default and a saver, and
 * hands the file to load_store_file.
 */
#include "grid/grid_store.h"

#include "grid/grid_layout_writer.h"
#include "grid/grid_validation.h"
#include "support/store_file.h"

namespace vontre {

namespace {

Status<IoError> write_grid_layout_store_file(const std::filesystem::path& path, const GridLayoutStore& store,
                                             const std::function<void()>& step = {}) {
  // Wraps the optional callback so each progress point needs no null check.
  const auto stepped = [&] {
    if (step) step();
  };
  // A validation failure becomes an invalid_input IoError carrying the validation message, and no
  // file is touched.
  if (auto valid = validate_grid_layout_store(store); !valid) return err(IoError::invalid_input(valid.error()));
  stepped();
  const std::string text = write_grid_layout_store_pretty(store);
  stepped();
  auto written = write_file_atomic(path, text);
  stepped();
  return written;
}

}  // namespace

Result<GridLayoutStore, IoError> save_grid_layout_store(const std::filesystem::path& path,
                                                        const GridLayoutStore& store) {
  if (auto written = write_grid_layout_store_file(path, store); !written) return written.propagate();
  return store;
}

Result<GridLayoutStore, IoError> save_grid_layout_store(const std::filesystem::path& path, GridLayoutStore&& store,
                                                        const std::function<void()>& step) {
  if (auto written = write_grid_layout_store_file(path, store, step); !written) return written.propagate();
  // Validation and the write only read the store, so it is still whole and can be moved into the
  // result.
  return std::move(store);
}

Result<GridLayoutStore, IoError> load_grid_layout_store(const std::filesystem::path& path) {
  StoreFileRules<GridLayoutStore> rules;
  rules.prefix = "grid layout store unusable";
  // A file counts as a store only if it both parses as a store and validates; a parse error is
  // turned into its text.
  rules.parse = [](std::string_view text) -> Result<GridLayoutStore, std::string> {
    auto store = parse_grid_layout_store(text);
    if (!store) return err(store.error().to_string());
    if (auto valid = validate_grid_layout_store(*store); !valid) return valid.propagate();
    return std::move(store).value();
  };
  // Fallback for a file holding one bare layout. The layout must parse and validate, and it is
  // wrapped as the only saved layout with id default, which is also made active so the new store
  // meets the active-id rule.
  rules.migrate = [](std::string_view text) -> std::optional<GridLayoutStore> {
    auto layout = parse_grid_layout(text);
    if (!layout || !validate_grid_layout(*layout)) return std::nullopt;
    GridLayoutStore store;
    store.version = 1;
    store.active_layout_id = "default";
    store.layouts.push_back(SavedGridLayout{"default", "Default Layout", std::move(layout).value()});
    return store;
  };
  rules.make_default = default_grid_layout_store;
  // Saves through the const overload, which returns a copy of the store.
  rules.save = [path](const GridLayoutStore& store) { return save_grid_layout_store(path, store); };
  return load_store_file(path, rules);
}

}  // namespace vontre
