// The remote protocol's messages: readers of the client's frames and payload
// records (strict, object or array form), the server frame writer (keys in
// byte order, compact) and the error codes with their messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "grid/grid_layout.h"
#include "support/json_reader.h"

namespace vontre {

struct WsClientAuth {
  std::string type;
  std::string token;
};

struct WsClientMessage {
  std::string type;
  nlohmann::json payload;  // null when absent
};

struct GridPressRequest {
  std::uint64_t index = 0;
  GridTriggerKind trigger = GridTriggerKind::tap;
  // "layoutId": the layout the client showed when the press began (the
  // "layoutId" of its last "grid/layout"); absent, the active layout.
  std::optional<std::string> layout_id;
};

struct SetRequest {
  std::uint16_t value = 0;
};

struct AdjustRequest {
  std::int16_t delta = 0;
};

struct BrowserProfilePayload {
  std::string id;
  std::string name;
};

struct BrowserTabPayload {
  std::string title;
  std::string url;
  bool incognito = false;
};

struct BrowserTabActivePayload {
  BrowserProfilePayload profile;
  BrowserTabPayload tab;
};

JsonResult<WsClientAuth> parse_ws_client_auth(std::string_view text);
JsonResult<WsClientMessage> parse_ws_client_message(std::string_view text);

// Reads one payload record from the envelope's generic payload, in its object
// or array form; any other value is refused. Defined for the six records above.
template <class Record>
JsonResult<Record> decode_ws_payload(nlohmann::json payload);

// {"display": display, "value": level}
nlohmann::json serialize_brightness_state(std::uint8_t level, std::string_view display);

// The text of one server frame: {"payload":...,"type":...}, every object's keys
// in ascending byte order, compact.
std::string encode_ws_message(std::string_view type, const nlohmann::json& payload);

// Error codes and the fixed messages of the "error" payload.
namespace ws_error {
inline constexpr std::string_view unauthorized = "unauthorized";
inline constexpr std::string_view bad_request = "bad_request";
inline constexpr std::string_view unsupported = "unsupported";
inline constexpr std::string_view permission_denied = "permission_denied";
inline constexpr std::string_view backend_error = "backend_error";

inline constexpr std::string_view missing_auth = "Missing auth message";
inline constexpr std::string_view invalid_auth_payload = "Invalid auth payload";
inline constexpr std::string_view invalid_token = "Invalid token";
inline constexpr std::string_view invalid_message_payload = "Invalid message payload";
inline constexpr std::string_view invalid_grid_press_payload = "Invalid grid/press payload";
inline constexpr std::string_view active_layout_missing = "Active layout is missing";
inline constexpr std::string_view button_index_out_of_range = "Grid button index is out of range";
inline constexpr std::string_view invalid_brightness_set_payload = "Invalid brightness/set payload";
inline constexpr std::string_view invalid_brightness_adjust_payload = "Invalid brightness/adjust payload";
inline constexpr std::string_view brightness_unsupported = "Brightness control is unsupported on this device";
inline constexpr std::string_view brightness_permission_denied = "Brightness permission was denied";
// The "grid/action_result" message of a press whose layout, or whose button in
// it, is no longer stored.
inline constexpr std::string_view pressed_button_missing = "The pressed button no longer exists.";
}  // namespace ws_error

}  // namespace vontre
