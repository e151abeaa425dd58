/*
 * Serves the desktop commands. dispatch_invoke finds a command by its position in
 * kDesktopCommandNames and runs the entry at the same position of kCommands; each command takes
 * the DesktopState from the managed state, reads its arguments through CommandArgs and answers
 * with JSON or an error text. Changes to the layouts are saved inside the layout store's update
 * mutex; the smart-layout rules are then reconciled and the phones sent the new layout.
 * set_grid_layouts and hold_grid_layouts can also read straight from the call's text, falling back
 * to the generic way when that reading declines. store_held_grid_layouts saves the window's held
 * copy.
 */
#include "app/commands.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "app/command_args.h"
#include "app/desktop_state.h"
#include "app/server_access.h"
#include "automation/smart_layout_config.h"
#include "automation/user_scripts.h"
#include "grid/grid_layout_writer.h"
#include "grid/grid_references.h"
#include "grid/grid_store.h"
#include "grid/grid_validation.h"
#include "media/media_library.h"
#include "media/media_upload.h"
#include "platform/file_dialog.h"
#include "platform/installed_applications.h"
#include "server/action_logs/action_log.h"
#include "server/server_status.h"
#include "server/ws/ws_connection.h"
#include "support/json_writer.h"
#include "support/text.h"
#include "token/lan_token.h"
#include "variables/user_variables.h"

namespace vontre {

using shell::CommandAnswer;
using shell::ManagedState;

// Paired by index with kCommands below, so a new command has to take the same position in both
// arrays, and both sizes must change together.
const std::array<std::string_view, 30> kDesktopCommandNames = {
    "get_server_info",        "get_server_dashboard",    "get_action_logs",          "get_action_logs_page",
    "get_action_logs_stats",  "clear_action_logs",       "set_server_token",         "generate_server_token",
    "get_grid_layout",        "set_grid_layout",         "get_grid_layouts",         "set_grid_layouts",
    "get_smart_layout_config", "set_smart_layout_config", "list_media_assets",       "list_media_folders",
    "create_media_folder",    "delete_media_folder",     "upload_media_asset",       "delete_media_asset",
    "get_user_scripts_store", "upsert_user_script",      "delete_user_script",       "run_user_script",
    "get_variables_snapshot", "upsert_user_variable",    "delete_user_variable",     "pick_launch_command",
    "list_installed_applications", "hold_grid_layouts",
};

// A raw entry may hold several names separated by newlines. Lines are made valid UTF-8, trimmed
// and kept when not empty; the set removes duplicates and sorts. For example {"b\r\n a \n", "a"}
// gives {"a", "b"}.
std::vector<std::string> normalize_installed_application_names(const std::vector<std::string>& raw) {
  std::set<std::string> names;
  for (const std::string& entry : raw) {
    const std::string text = utf8_lossy(entry);
    std::size_t start = 0;
    // `<=` lets the text after the last newline be read as a line. When the text ends in '\n',
    // start reaches size, the empty line is skipped, and end + 1 then passes size and ends the
    // loop. Empty text gives one empty line.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      // Only a line ended by '\n' has a trailing '\r' removed here.
      if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
      const std::string_view trimmed = trim_white_space(line);
      if (!trimmed.empty()) names.emplace(trimmed);
      start = end + 1;
    }
  }
  return {names.begin(), names.end()};
}

namespace {

// Ends the command with the error of a failed step.
#define VONTRE_TRY(var, expr)                                              \
  auto var##_result = (expr);                                              \
  if (!var##_result) return CommandAnswer::error(error_text(var##_result.error())); \
  auto& var = *var##_result

// These overloads let VONTRE_TRY take results whose error is either a text or an IoError.
const std::string& error_text(const std::string& text) { return text; }
const std::string& error_text(const IoError& error) { return error.message; }

// Fails with the shell's not-managed error naming the command when no DesktopState is registered.
Result<DesktopState*> take_state(const CommandArgs& args, ManagedState& managed) {
  DesktopState* state = managed.try_get<DesktopState>();
  if (state == nullptr) return err(shell::state_not_managed_error(args.command()));
  return state;
}

CommandAnswer json_string_answer(std::string_view text) {
  JsonWriter writer(JsonWriter::Style::compact);
  writer.string(text);
  return CommandAnswer::json(writer.take());
}

CommandAnswer text_list_answer(const std::vector<std::string>& texts) {
  JsonWriter writer(JsonWriter::Style::compact);
  writer.begin_array();
  for (const std::string& text : texts) writer.string(text);
  writer.end_array();
  return CommandAnswer::json(writer.take());
}

// The token is read from the running server, so after a token change the answer shows the new one.
CommandAnswer server_info_answer(const DesktopState& state) {
  ServerInfoPayload payload;
  payload.port = state.port;
  payload.token = read_lan_token(*state.server);
  payload.local_url = state.local_url;
  payload.network_url = state.network_url;
  return CommandAnswer::json(serialize_server_info(payload));
}

// After the layouts were replaced: drop the smart-layout rules of removed
// layouts, then tell the phones. The phones are told even when the
// reconciliation fails, since the new layouts are in use either way.
Status<std::string> layout_epilogue(const DesktopState& state, const GridLayoutStore& store) {
  // Reconciliation comes first, so the phones are told only after the rules match the store; its
  // failure is returned after the broadcast.
  auto reconciled = reconcile_smart_layout_config(state, store);
  broadcast_grid_layout(*state.server);
  return reconciled;
}

// The program may have changed the active layout since the editor's copy was
// based on `base` (a smart-layout switch). The store sent keeps the program's
// active layout, when it still holds it, unless the editor changed the active
// layout itself: its active id is still `base`, or it dropped the base's layout
// (deleting the layout the editor took as active is no choice of another one:
// the editor's pick of the first remaining layout gives way to the program's).
// Runs under the store's update mutex, so a switch is either seen here or made
// after this save.
GridLayoutStore keep_program_active_layout(GridLayoutStore sent, const GridLayoutStore& current,
                                           const std::optional<std::string>& base) {
  // With no base, or with the program's active id still equal to the base, nothing was switched
  // behind the editor, and the sent store stands as it is.
  if (!base || current.active_layout_id == *base) return sent;
  const auto holds = [&](std::string_view id) {
    return std::any_of(sent.layouts.begin(), sent.layouts.end(),
                       [&](const SavedGridLayout& saved) { return saved.id == id; });
  };
  const bool untouched = sent.active_layout_id == *base;
  // With base "a" and the program's active layout now "b": a store sent with active "a" that still
  // holds "b" gets "b". A store sent with active "c" that still holds "a" keeps "c". A store that
  // dropped "a" gets "b" if it holds it. If "b" is absent, the sent choice stays.
  if ((untouched || !holds(*base)) && holds(current.active_layout_id)) sent.active_layout_id = current.active_layout_id;
  return sent;
}

// Returns the store as the save gives it back, so the update installs that version; the IoError is
// reduced to its message.
Result<GridLayoutStore, std::string> save_layouts(const DesktopState& state, const GridLayoutStore& store) {
  auto saved = save_grid_layout_store(state.grid_layout_path, store);
  if (!saved) return err(saved.error().message);
  return std::move(saved).value();
}

// Applies a reference strip to the stored layouts; saves, replaces and runs
// the epilogue only when it changed something.
template <class Strip>
Status<std::string> strip_layout_references(const DesktopState& state, Strip&& strip) {
  // Set inside the update, so the epilogue runs only when a strip happened. An unchanged store is
  // returned as it is, without a save.
  bool changed = false;
  auto updated = grid_layout_store_of(*state.server).update(
      [&](GridLayoutStore store) -> Result<GridLayoutStore, std::string> {
        auto [stripped, did_change] = strip(store);
        if (!did_change) return store;
        changed = true;
        return save_layouts(state, stripped);
      });
  if (!updated) return err(std::move(updated).error());
  if (changed) return layout_epilogue(state, *updated);
  return {};
}

// ---------------------------------------------------------------------------
// The commands, in table order.

CommandAnswer get_server_info(const CommandArgs& args, ManagedState& managed) {
  // VONTRE_TRY returns the error answer at once; on success, `state` is the DesktopState pointer.
  VONTRE_TRY(state, take_state(args, managed));
  return server_info_answer(*state);
}

CommandAnswer get_server_dashboard(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  return CommandAnswer::json(serialize_server_dashboard(read_server_status(*state->server)));
}

CommandAnswer get_action_logs_command(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  return CommandAnswer::json(serialize_action_log_entries(get_action_logs(action_log_of(*state->server))));
}

CommandAnswer get_action_logs_page_command(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  // Both are optional u32 values; when absent or null, they default to page 1 and a page size of
  // 100.
  VONTRE_TRY(page, args.optional("page", read_u32_arg));
  VONTRE_TRY(page_size, args.optional("pageSize", read_u32_arg));
  return CommandAnswer::json(
      serialize_action_log_page(get_action_logs_page(action_log_of(*state->server), page.value_or(1),
                                                     page_size.value_or(100))));
}

CommandAnswer get_action_logs_stats_command(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  return CommandAnswer::json(serialize_action_log_stats(get_action_logs_stats(action_log_of(*state->server))));
}

CommandAnswer clear_action_logs(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  ActionLogMutex& log = action_log_of(*state->server);
  // A result that tests true carries the failure text. Otherwise the answer is the stats read
  // after clearing.
  if (auto failed = clear_action_log_entries(log)) return CommandAnswer::error(*failed);
  return CommandAnswer::json(serialize_action_log_stats(get_action_logs_stats(log)));
}

CommandAnswer apply_token(const DesktopState& state, std::string_view token) {
  // The token is written to its file first; the server's copy is replaced only when storing
  // succeeded.
  VONTRE_TRY(stored, set_lan_token(state.token_path, token));
  replace_lan_token(*state.server, stored);
  return server_info_answer(state);
}

CommandAnswer set_server_token(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(token, args.required("token", read_text_arg));
  return apply_token(*state, token);
}

CommandAnswer generate_server_token(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  // A new token of kLanTokenLength drawn from the system's uniform source, then applied like a
  // token that was given.
  return apply_token(*state, generate_lan_token(system_uniform_draw(), kLanTokenLength));
}

CommandAnswer get_grid_layout(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  return CommandAnswer::json(serialize_grid_layout_reply(read_active_grid_layout(*state->server)));
}

CommandAnswer set_grid_layout(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(layout, args.required("layout", read_grid_layout_value));
  // Validated before the store's mutex is taken, so a refused layout never reaches the update.
  if (auto valid = validate_grid_layout(layout); !valid) return CommandAnswer::error(valid.error());
  auto updated = grid_layout_store_of(*state->server).update(
      [&](GridLayoutStore store) -> Result<GridLayoutStore, std::string> {
        // Only the active layout is replaced. When the active id names no saved layout, the layout
        // is added under that id as "Recovered Layout", so the id resolves again.
        auto active = std::find_if(store.layouts.begin(), store.layouts.end(),
                                   [&](const SavedGridLayout& saved) { return saved.id == store.active_layout_id; });
        if (active != store.layouts.end()) {
          active->layout = layout;
        } else {
          store.layouts.push_back(SavedGridLayout{store.active_layout_id, "Recovered Layout", layout});
        }
        // Saving inside the update means the store in memory changes only when the write
        // succeeded.
        return save_layouts(*state, store);
      });
  if (!updated) return CommandAnswer::error(updated.error());
  if (auto done = layout_epilogue(*state, *updated); !done) return CommandAnswer::error(done.error());
  // The reply is read back from the server rather than taken from `updated`.
  return CommandAnswer::json(serialize_grid_layout_reply(read_active_grid_layout(*state->server)));
}

CommandAnswer get_grid_layouts(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  return CommandAnswer::json(serialize_grid_layout_store_reply(read_grid_layout_store(*state->server)));
}

// The save of the window's whole store, once its arguments are read. The end of the program
// waits for it while its steps go on (the exit marks). A store refused by validation is noted
// with the held copies (its edits are in none the program could store); one that is stored
// ends what was held. Both are noted under the store's update mutex, which the stop takes to
// store what is held, so the stop finds the held copies either before the save (and the save
// then stores over them) or after it, never an older copy beside a stored newer one.
CommandAnswer save_window_layouts(const DesktopState& state, std::uint64_t ticket, GridLayoutStore store,
                                  const std::optional<std::string>& base_active) {
  // The marks between steps, and the mark passed into the save, tell the program's end that this
  // save is still moving.
  shell::mark_exit_progress();
  auto updated = grid_layout_store_of(*state.server).update(
      [&](const GridLayoutStore& current) -> Result<GridLayoutStore, IoError> {
        // Checked against the store as it stands under the mutex, so a smart-layout switch made
        // before this point is kept.
        auto saved = save_grid_layout_store(state.grid_layout_path,
                                            keep_program_active_layout(std::move(store), current, base_active),
                                            shell::mark_exit_progress);
        if (saved) {
          // A stored save ends what was held as of the ticket taken when the command began. Only
          // an invalid-input failure is noted as a refusal; any other failure leaves what is held
          // untouched.
          state.held_layouts->stored(ticket);
        } else if (saved.error().kind == IoErrorKind::invalid_input) {
          state.held_layouts->refuse(saved.error().message);
        }
        return saved;
      });
  shell::mark_exit_progress();
  // A failed save returns here, before the epilogue, so the phones are not told.
  if (!updated) return CommandAnswer::error(updated.error().message);
  auto done = layout_epilogue(state, *updated);
  shell::mark_exit_progress();
  if (!done) return CommandAnswer::error(done.error());
  // The reply is built from the store that was installed, not read again from the server.
  std::string answer = serialize_grid_layout_store_reply(*updated);
  shell::mark_exit_progress();
  return CommandAnswer::json(std::move(answer));
}

CommandAnswer set_grid_layouts(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  shell::mark_exit_progress();
  // The ticket is taken before the arguments are read, in the same order as the text path.
  const std::uint64_t ticket = state->held_layouts->ticket();
  VONTRE_TRY(store, args.required("store", read_grid_layout_store_value));
  // With a null or absent base, keep_program_active_layout leaves the sent store's active id as it
  // is.
  VONTRE_TRY(base_active, args.optional("baseActiveLayoutId", read_text_arg));
  return save_window_layouts(*state, ticket, std::move(store), base_active);
}

CommandAnswer get_smart_layout_config(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  return CommandAnswer::json(serialize_smart_layout_config(read_smart_layout_config(*state)));
}

CommandAnswer set_smart_layout_config(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(config, args.required("config", smart_layout_config_from_json_value));
  VONTRE_TRY(normalized, normalize_smart_layout_config(config));
  // Checked against the current layouts before anything is written; the write is inside the
  // config's update, so memory changes only after it succeeds.
  if (auto known = check_smart_layout_references(normalized, read_grid_layout_store(*state->server)); !known)
    return CommandAnswer::error(known.error());
  auto saved = state->smart_layout->update([&](const SmartLayoutConfig&) -> Result<SmartLayoutConfig, std::string> {
    auto written = save_smart_layout_config(state->smart_layout_path, normalized);
    if (!written) return err(written.error().message);
    return std::move(written).value();
  });
  if (!saved) return CommandAnswer::error(saved.error());
  // A failed apply is only logged. The config is already saved, and the answer still reports it.
  if (auto applied = apply_smart_layout(*state); !applied)
    std::fprintf(stderr, "smart layout apply failed after config update: %s\n", applied.error().c_str());
  return CommandAnswer::json(serialize_smart_layout_config(*saved));
}

CommandAnswer list_media_assets(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  // A failed scan of the media directory ends the command with its error text.
  VONTRE_TRY(assets, collect_media_assets(state->media_dir));
  return CommandAnswer::json(serialize_media_assets(assets));
}

CommandAnswer list_media_folders(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(folders, collect_media_folders(state->media_dir));
  return text_list_answer(folders);
}

CommandAnswer create_media_folder(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(folder_path, args.required("folderPath", read_text_arg));
  // The answer lists the folders read again after the creation, not only the new one.
  if (auto made = create_media_folder_dir(state->media_dir, folder_path); !made)
    return CommandAnswer::error(made.error().message);
  VONTRE_TRY(folders, collect_media_folders(state->media_dir));
  return text_list_answer(folders);
}

CommandAnswer delete_media_folder(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(folder_path, args.required("folderPath", read_text_arg));
  if (auto removed = delete_media_folder_dir(state->media_dir, folder_path); !removed)
    return CommandAnswer::error(removed.error().message);
  VONTRE_TRY(folders, collect_media_folders(state->media_dir));
  return text_list_answer(folders);
}

CommandAnswer upload_media_asset(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(file_name, args.required("fileName", read_text_arg));
  VONTRE_TRY(data_url, args.required("dataUrl", read_text_arg));
  VONTRE_TRY(folder_path, args.optional("folderPath", read_text_arg));
  std::optional<std::string_view> folder;
  if (folder_path) folder = *folder_path;
  VONTRE_TRY(asset, save_media_asset_from_data_url(state->media_dir, file_name, data_url, folder));
  return CommandAnswer::json(serialize_media_asset(asset));
}

CommandAnswer delete_media_asset(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(asset_id, args.required("assetId", read_text_arg));
  // Collected before the deletion, because the deleted file's record is needed once the file is
  // gone.
  VONTRE_TRY(before, collect_media_assets(state->media_dir));
  // The record of the file the deletion removes: found by the id as the
  // deletion normalises it, so its references are stripped too.
  std::optional<MediaAsset> deleted;
  // When the id does not normalise, `deleted` stays empty: the file deletion still runs and
  // decides the answer, and no references are stripped.
  if (const std::optional<std::string> id = normalize_media_asset_id(asset_id)) {
    auto it = std::find_if(before.begin(), before.end(), [&](const MediaAsset& asset) { return asset.id == *id; });
    if (it != before.end()) deleted = *it;
  }
  if (auto removed = delete_media_asset_file(state->media_dir, asset_id); !removed)
    return CommandAnswer::error(removed.error().message);
  // Layout references to the file's URL path are stripped only after the file is gone. A strip
  // failure then answers with an error even though the file was removed.
  if (deleted) {
    auto stripped = strip_layout_references(
        *state, [&](const GridLayoutStore& store) { return strip_media_references(store, deleted->url_path); });
    if (!stripped) return CommandAnswer::error(stripped.error());
  }
  VONTRE_TRY(after, collect_media_assets(state->media_dir));
  return CommandAnswer::json(serialize_media_assets(after));
}

CommandAnswer get_user_scripts_store(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  return CommandAnswer::json(serialize_user_scripts_store(read_user_scripts_store(*state)));
}

CommandAnswer upsert_user_script(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(payload, args.required("script", read_upsert_user_script_payload));
  auto saved = state->user_scripts->update([&](UserScriptsStore store) -> Result<UserScriptsStore> {
    std::optional<std::string_view> id;
    // A view into `payload`, which outlives the update.
    if (payload.id) id = *payload.id;
    auto changed = upsert_script_in_store(std::move(store), id, payload.name, payload.language, payload.code);
    // A failed change is returned without a save, so the store stays as it was.
    if (!changed) return changed;
    return save_scripts_store(state->scripts_path, *changed);
  });
  if (!saved) return CommandAnswer::error(saved.error());
  return CommandAnswer::json(serialize_user_scripts_store(*saved));
}

CommandAnswer delete_user_script(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(script_id, args.required("scriptId", read_text_arg));
  auto saved = state->user_scripts->update([&](UserScriptsStore store) -> Result<UserScriptsStore> {
    auto changed = remove_script_from_store(std::move(store), script_id);
    if (!changed) return changed;
    return save_scripts_store(state->scripts_path, *changed);
  });
  if (!saved) return CommandAnswer::error(saved.error());
  // References are stripped only after the script store was saved. A strip failure answers with an
  // error, though the script is already removed.
  auto stripped = strip_layout_references(
      *state, [&](const GridLayoutStore& store) { return strip_script_references(store, script_id); });
  if (!stripped) return CommandAnswer::error(stripped.error());
  return CommandAnswer::json(serialize_user_scripts_store(*saved));
}

// Uses no DesktopState: it runs the code from the arguments and waits for its result.
CommandAnswer run_user_script(const CommandArgs& args, ManagedState&) {
  VONTRE_TRY(payload, args.required("script", read_run_user_script_payload));
  VONTRE_TRY(result, run_script_and_wait(payload.language, payload.code));
  return CommandAnswer::json(serialize_script_run_result(result));
}

CommandAnswer get_variables_snapshot(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  return CommandAnswer::json(serialize_variables_snapshot(collect_variables_snapshot(*state)));
}

template <class Change>
CommandAnswer change_variables(const DesktopState& state, Change&& change) {
  // Shared by the two variable commands: the change and its save happen inside the update, so
  // memory changes only when the write succeeds. The answer is a fresh snapshot.
  auto saved = state.user_variables->update([&](UserVariableMap map) -> Result<UserVariableMap> {
    auto changed = change(std::move(map));
    if (!changed) return changed;
    return save_variable_store(state.variables_path, *changed);
  });
  if (!saved) return CommandAnswer::error(saved.error());
  return CommandAnswer::json(serialize_variables_snapshot(collect_variables_snapshot(state)));
}

CommandAnswer upsert_user_variable(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(name, args.required("name", read_text_arg));
  VONTRE_TRY(value, args.required("value", read_text_arg));
  VONTRE_TRY(previous_name, args.optional("previousName", read_text_arg));
  std::optional<std::string_view> previous;
  if (previous_name) previous = *previous_name;
  return change_variables(*state, [&](UserVariableMap map) {
    return upsert_variable_in_store(std::move(map), name, value, previous);
  });
}

CommandAnswer delete_user_variable(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  VONTRE_TRY(name, args.required("name", read_text_arg));
  return change_variables(*state, [&](UserVariableMap map) { return remove_variable_from_store(std::move(map), name); });
}

// The window's working copy, handed over as it changes and kept in memory only (null: the
// page discarded its edits). A copy that validation refuses is noted, the older valid one kept.
CommandAnswer hold_window_layouts(const DesktopState& state, std::optional<GridLayoutStore> store,
                                  std::optional<std::string> base_active) {
  HeldGridLayouts& held = *state.held_layouts;
  // A null store clears what is held; the validation below makes every held copy one that the stop
  // could store.
  if (!store) {
    held.clear();
  } else if (auto valid = validate_grid_layout_store(*store); !valid) {
    held.refuse(std::move(valid).error());
  } else {
    held.hold(std::move(*store), std::move(base_active));
  }
  shell::mark_exit_progress();
  // The answer is JSON null in every case, a refusal included.
  return CommandAnswer::json("null");
}

CommandAnswer hold_grid_layouts(const CommandArgs& args, ManagedState& managed) {
  VONTRE_TRY(state, take_state(args, managed));
  shell::mark_exit_progress();
  // Unlike the save, an absent or null store is a valid hold: it clears what is held.
  VONTRE_TRY(store, args.optional("store", read_grid_layout_store_value));
  VONTRE_TRY(base_active, args.optional("baseActiveLayoutId", read_text_arg));
  return hold_window_layouts(*state, std::move(store), std::move(base_active));
}

CommandAnswer pick_launch_command(const CommandArgs&, ManagedState&) {
  // A cancelled pick answers null; a chosen path is made valid UTF-8 before it is quoted.
  const std::optional<std::string> chosen = platform::pick_file("Select app or executable");
  if (!chosen) return CommandAnswer::json("null");
  return json_string_answer(utf8_lossy(*chosen));
}

CommandAnswer list_installed_applications(const CommandArgs&, ManagedState&) {
  return text_list_answer(normalize_installed_application_names(platform::list_installed_application_names()));
}

#undef VONTRE_TRY

// The arguments of set_grid_layouts and hold_grid_layouts read straight from the call's text:
// the store and the base active layout id. None when the text is not one that both ways read
// alike: it does not parse (or nests too deep), is no object, repeats a key at the top, holds
// a value of another type or a store that does not read; the generic way then answers, with
// its own error texts. `store` is none when the key is absent or null.
struct StoreArgs {
  std::optional<GridLayoutStore> store;
  std::optional<std::string> base_active;
};

// Two passes over the text. The first refuses text that does not parse or nests deeper than
// json_max_depth, before any value is read. The second reads only the two keys and skips the
// others. For example {"store":null,"baseActiveLayoutId":"a"} gives no store and base "a"; a
// repeated "store" gives none.
std::optional<StoreArgs> read_store_args_text(std::string_view text) {
  JsonCursor whole(text);
  if (!whole.skip_value() || !whole.finish() || whole.deepest() > json_max_depth) return std::nullopt;
  JsonCursor c(text);
  auto kind = c.peek_kind();
  if (!kind || *kind != JsonKind::object || !c.begin_object()) return std::nullopt;
  StoreArgs args;
  bool seen_store = false;
  bool seen_base = false;
  while (true) {
    auto key = c.next_key();
    if (!key) return std::nullopt;
    // An outer none is a syntax failure; an inner none is the object's end, which returns what was
    // read.
    if (!*key) return args;
    auto value = c.peek_kind();
    if (!value) return std::nullopt;
    const bool is_store = **key == "store";
    const bool is_base = **key == "baseActiveLayoutId";
    if (is_store || is_base) {
      bool& seen = is_store ? seen_store : seen_base;
      // A key repeated at the top level gives none, leaving the generic way to answer.
      if (seen) return std::nullopt;
      seen = true;
    }
    // Null is taken only for the two known keys; the values of other keys are skipped whatever
    // their type.
    if (*value == JsonKind::null && (is_store || is_base)) {
      if (!c.read_null()) return std::nullopt;
    } else if (is_store) {
      auto store = read_grid_layout_store_text(c);
      if (!store) return std::nullopt;
      args.store = std::move(store).value();
    } else if (is_base) {
      // A base that is neither a string nor null gives none.
      if (*value != JsonKind::string) return std::nullopt;
      auto base = c.read_string();
      if (!base) return std::nullopt;
      args.base_active = std::move(base).value();
    } else if (!c.skip_value()) {
      return std::nullopt;
    }
  }
}

std::optional<CommandAnswer> set_grid_layouts_text(std::string_view text, ManagedState& managed) {
  DesktopState* state = managed.try_get<DesktopState>();
  // With no state, or without a store, this path gives none. The generic way then gives the
  // not-managed or missing-key error.
  if (state == nullptr) return std::nullopt;
  shell::mark_exit_progress();
  const std::uint64_t ticket = state->held_layouts->ticket();
  auto args = read_store_args_text(text);
  if (!args || !args->store) return std::nullopt;
  return save_window_layouts(*state, ticket, std::move(*args->store), args->base_active);
}

std::optional<CommandAnswer> hold_grid_layouts_text(std::string_view text, ManagedState& managed) {
  // Unlike the save path, an absent or null store is kept as a valid clear.
  DesktopState* state = managed.try_get<DesktopState>();
  if (state == nullptr) return std::nullopt;
  shell::mark_exit_progress();
  auto args = read_store_args_text(text);
  if (!args) return std::nullopt;
  return hold_window_layouts(*state, std::move(args->store), std::move(args->base_active));
}

using Command = CommandAnswer (*)(const CommandArgs&, ManagedState&);

// Same order and size as kDesktopCommandNames.
const std::array<Command, 30> kCommands = {
    get_server_info,        get_server_dashboard,    get_action_logs_command,  get_action_logs_page_command,
    get_action_logs_stats_command, clear_action_logs, set_server_token,        generate_server_token,
    get_grid_layout,        set_grid_layout,         get_grid_layouts,         set_grid_layouts,
    get_smart_layout_config, set_smart_layout_config, list_media_assets,       list_media_folders,
    create_media_folder,    delete_media_folder,     upload_media_asset,       delete_media_asset,
    get_user_scripts_store, upsert_user_script,      delete_user_script,       run_user_script,
    get_variables_snapshot, upsert_user_variable,    delete_user_variable,     pick_launch_command,
    list_installed_applications, hold_grid_layouts,
};

}  // namespace

// Takes the held copy under the layout store's mutex, saves it with the program's active layout
// kept, and runs the epilogue only after a successful save. Nothing held and a failed save both
// leave the store as it was.
Status<std::string> store_held_grid_layouts(const DesktopState& state) {
  HeldGridLayouts::Held held;
  // Taken under the layout store's update mutex: a save under way ends first, and what it
  // stored is no longer held.
  auto updated = grid_layout_store_of(*state.server).update(
      [&](const GridLayoutStore& current) -> Result<GridLayoutStore, std::string> {
        held = state.held_layouts->take();
        // The empty text marks "nothing held". It passes through the update without changing the
        // store and is not reported.
        if (!held.store) return err(std::string());
        *held.store = keep_program_active_layout(std::move(*held.store), current, held.base_active_layout_id);
        auto saved = save_layouts(state, *held.store);
        // Kept for a later try (the stop after a web-process end) when nothing newer came.
        if (!saved) state.held_layouts->give_back(held);
        return saved;
      });
  if (updated) {
    if (auto done = layout_epilogue(state, *updated); !done) return err(done.error());
  } else if (!updated.error().empty()) {
    return err(std::move(updated).error());
  }
  // A refusal noted while holding is reported even when an older valid copy was saved, and also
  // when nothing was held.
  if (held.refused) return err(std::move(*held.refused));
  return {};
}

// Only these two commands read their arguments from text. Any other name, or text that the fast
// path declines, gives none.
std::optional<CommandAnswer> dispatch_invoke_text(std::string_view name, std::string_view args_text,
                                                  ManagedState& managed) {
  if (name == "set_grid_layouts") return set_grid_layouts_text(args_text, managed);
  if (name == "hold_grid_layouts") return hold_grid_layouts_text(args_text, managed);
  return std::nullopt;
}

// A linear search over the 30 names; an unknown name gives none. CommandArgs keeps a view of
// `name` and a reference to `args`, which hold only for this call.
std::optional<CommandAnswer> dispatch_invoke(const std::string& name, const nlohmann::json& args,
                                             ManagedState& managed) {
  for (std::size_t i = 0; i < kDesktopCommandNames.size(); ++i) {
    if (kDesktopCommandNames[i] == name) return kCommands[i](CommandArgs(name, args), managed);
  }
  return std::nullopt;
}

}  // namespace vontre
