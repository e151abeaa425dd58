// Writers of the grid layout records in their three forms: the file form
// (grid-layout.json), the compact reply form of the desktop commands, and the
// byte-sorted value form sent to remote clients.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "grid/grid_layout.h"
#include "support/json_writer.h"

namespace vontre {

std::string write_grid_layout_store_pretty(const GridLayoutStore& store);
void write_saved_grid_layout_pretty(JsonWriter& writer, const SavedGridLayout& saved);
void write_grid_layout_pretty(JsonWriter& writer, const GridLayout& layout);
void write_grid_layout_style_pretty(JsonWriter& writer, const GridLayoutStyle& style);
void write_grid_button_pretty(JsonWriter& writer, const GridButton& button);
void write_grid_button_style_pretty(JsonWriter& writer, const GridButtonStyle& style);
void write_grid_button_interactions_pretty(JsonWriter& writer, const GridButtonInteractions& interactions);

std::string serialize_grid_layout_store_reply(const GridLayoutStore& store);
std::string serialize_grid_layout_reply(const GridLayout& layout);
void write_saved_grid_layout_compact(JsonWriter& writer, const SavedGridLayout& saved);
void write_grid_layout_compact(JsonWriter& writer, const GridLayout& layout);
void write_grid_layout_style_compact(JsonWriter& writer, const GridLayoutStyle& style);
void write_grid_button_compact(JsonWriter& writer, const GridButton& button);
void write_grid_button_style_compact(JsonWriter& writer, const GridButtonStyle& style);
void write_grid_button_interactions_compact(JsonWriter& writer, const GridButtonInteractions& interactions);

nlohmann::json grid_layout_to_json_value(const GridLayout& layout);

}  // namespace vontre
