/*
 * Decodes client frames and payload records and writes the server's frames. Each record's field
 * list is built once, in a function-local static, and reused by every parse. A frame is parsed
 * from raw text, while a payload is read from the JSON tree the envelope already holds:
 * `decode_with` refuses a scalar before `read_record` walks the fields.
 */
#include "server/ws/ws_messages.h"

#include "support/json_record.h"
#include "support/json_writer.h"

namespace vontre {

namespace {

// Both fields lack `Presence::defaulted`, so a frame without "type" or "token" fails here rather
// than reaching the token check.
const RecordSpec<WsClientAuth>& auth_spec() {
  static const RecordSpec<WsClientAuth> spec{
      "struct WsClientAuth",
      {field("type", &WsClientAuth::type, read_text), field("token", &WsClientAuth::token, read_text)}};
  return spec;
}

// The payload is kept as any JSON value; each message type decodes it later, in
// `handle_client_message`.
const RecordSpec<WsClientMessage>& message_spec() {
  static const RecordSpec<WsClientMessage> spec{
      "struct WsClientMessage",
      {field("type", &WsClientMessage::type, read_text),
       field("payload", &WsClientMessage::payload, read_json_any, Presence::defaulted)}};
  return spec;
}

// Reads the raw value and hands it to `read_grid_trigger_kind`; a failure to read the value is
// passed on unchanged.
struct TriggerReader {
  template <class In>
  JsonResult<GridTriggerKind> operator()(In& in) const {
    auto value = in.json();
    if (!value) return value.propagate();
    return read_grid_trigger_kind(std::move(value).value());
  }
};

// Of the three fields, only "index" has no `Presence::defaulted`.
const RecordSpec<GridPressRequest>& press_spec() {
  static const RecordSpec<GridPressRequest> spec{
      "struct GridPressRequest",
      {field("index", &GridPressRequest::index, read_u64),
       field("trigger", &GridPressRequest::trigger, TriggerReader{}, Presence::defaulted),
       field("layoutId", &GridPressRequest::layout_id, read_text, Presence::defaulted)}};
  return spec;
}

const RecordSpec<SetRequest>& set_spec() {
  // `read_u16` admits up to 65535; the connection clamps the value to 100 afterwards, so 250
  // becomes 100.
  static const RecordSpec<SetRequest> spec{"struct SetRequest", {field("value", &SetRequest::value, read_u16)}};
  return spec;
}

const RecordSpec<AdjustRequest>& adjust_spec() {
  static const RecordSpec<AdjustRequest> spec{"struct AdjustRequest",
                                              {field("delta", &AdjustRequest::delta, read_i16)}};
  return spec;
}

const RecordSpec<BrowserProfilePayload>& profile_spec() {
  static const RecordSpec<BrowserProfilePayload> spec{
      "struct BrowserProfilePayload",
      {field("id", &BrowserProfilePayload::id, read_text, Presence::defaulted),
       field("name", &BrowserProfilePayload::name, read_text, Presence::defaulted)}};
  return spec;
}

const RecordSpec<BrowserTabPayload>& tab_spec() {
  static const RecordSpec<BrowserTabPayload> spec{
      "struct BrowserTabPayload",
      {field("title", &BrowserTabPayload::title, read_text, Presence::defaulted),
       field("url", &BrowserTabPayload::url, read_text, Presence::defaulted),
       field("incognito", &BrowserTabPayload::incognito, read_boolean, Presence::defaulted)}};
  return spec;
}

// A report must carry "tab", while "profile" may be left out; both are nested records read through
// their own specs.
const RecordSpec<BrowserTabActivePayload>& tab_active_spec() {
  static const RecordSpec<BrowserTabActivePayload> spec{
      "struct BrowserTabActivePayload",
      {field("profile", &BrowserTabActivePayload::profile, record_reader(profile_spec()), Presence::defaulted),
       field("tab", &BrowserTabActivePayload::tab, record_reader(tab_spec()))}};
  return spec;
}

template <class Record>
JsonResult<Record> decode_with(const RecordSpec<Record>& spec, const nlohmann::json& payload) {
  // Null, numbers, strings and booleans stop here, with an error such as "invalid type, expected
  // struct SetRequest".
  if (!payload.is_object() && !payload.is_array()) {
    return err(JsonError{"invalid type, expected " + spec.expecting});
  }
  ValueIn in(payload);
  return read_record(spec, in);
}

}  // namespace

// Reads straight from the frame's text, with no separate JSON tree first.
JsonResult<WsClientAuth> parse_ws_client_auth(std::string_view text) {
  return parse_text(text, record_reader(auth_spec()));
}

JsonResult<WsClientMessage> parse_ws_client_message(std::string_view text) {
  return parse_text(text, record_reader(message_spec()));
}

template <>
JsonResult<GridPressRequest> decode_ws_payload<GridPressRequest>(nlohmann::json payload) {
  return decode_with(press_spec(), payload);
}
template <>
JsonResult<SetRequest> decode_ws_payload<SetRequest>(nlohmann::json payload) {
  return decode_with(set_spec(), payload);
}
template <>
JsonResult<AdjustRequest> decode_ws_payload<AdjustRequest>(nlohmann::json payload) {
  return decode_with(adjust_spec(), payload);
}
template <>
JsonResult<BrowserTabActivePayload> decode_ws_payload<BrowserTabActivePayload>(nlohmann::json payload) {
  return decode_with(tab_active_spec(), payload);
}
template <>
JsonResult<BrowserProfilePayload> decode_ws_payload<BrowserProfilePayload>(nlohmann::json payload) {
  return decode_with(profile_spec(), payload);
}
template <>
JsonResult<BrowserTabPayload> decode_ws_payload<BrowserTabPayload>(nlohmann::json payload) {
  return decode_with(tab_spec(), payload);
}

// The object keeps its keys sorted, so (42, "primary") gives {"display":"primary","value":42},
// matching the byte order `encode_ws_message` promises.
nlohmann::json serialize_brightness_state(std::uint8_t level, std::string_view display) {
  nlohmann::json payload = nlohmann::json::object();
  payload["display"] = std::string(display);
  payload["value"] = static_cast<std::uint64_t>(level);
  return payload;
}

// For example, type "error" with {"message":"m","code":"c"} gives
// {"payload":{"code":"c","message":"m"},"type":"error"}.
std::string encode_ws_message(std::string_view type, const nlohmann::json& payload) {
  // "payload" sorts before "type".
  std::string text = "{\"payload\":";
  text += dump_json_compact(payload);
  text += ",\"type\":";
  // `append_json_string` writes the type as a JSON string, so the caller passes it bare.
  append_json_string(text, type);
  text += '}';
  return text;
}

}  // namespace vontre
