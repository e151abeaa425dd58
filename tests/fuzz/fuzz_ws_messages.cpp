// The WebSocket readers: the auth frame, the message envelope and the payload
// records of every request. The envelope that the server's frame writer makes
// of a read message reads back as the same message, and every payload record
// read in one form reads back the same from its object form.
#include "fuzz_check.h"
#include "server/ws/ws_messages.h"
#include "support/json_writer.h"

namespace {

using namespace vontre;
using nlohmann::json;

void check_auth(std::string_view text) {
  const auto auth = parse_ws_client_auth(text);
  if (!auth) return;
  JsonWriter writer(JsonWriter::Style::compact);
  writer.begin_object().key("type").string(auth->type).key("token").string(auth->token).end_object();
  const auto again = parse_ws_client_auth(writer.text());
  FUZZ_CHECK(again && again->type == auth->type && again->token == auth->token);
}

template <class Record, class ToObject>
void check_payload(const json& payload, ToObject to_object) {
  const auto record = decode_ws_payload<Record>(payload);
  if (!record) return;
  const auto again = decode_ws_payload<Record>(to_object(*record));
  FUZZ_CHECK(again);
  FUZZ_CHECK(to_object(*again) == to_object(*record));
}

json profile_object(const BrowserProfilePayload& p) { return {{"id", p.id}, {"name", p.name}}; }
json tab_object(const BrowserTabPayload& t) { return {{"title", t.title}, {"url", t.url}, {"incognito", t.incognito}}; }

void check_payloads(const json& payload) {
  check_payload<GridPressRequest>(payload, [](const GridPressRequest& r) {
    json object{{"index", r.index}, {"trigger", std::string(grid_trigger_kind_name(r.trigger))}};
    if (r.layout_id) object["layoutId"] = *r.layout_id;
    return object;
  });
  check_payload<SetRequest>(payload, [](const SetRequest& r) { return json{{"value", r.value}}; });
  check_payload<AdjustRequest>(payload, [](const AdjustRequest& r) { return json{{"delta", r.delta}}; });
  check_payload<BrowserProfilePayload>(payload, profile_object);
  check_payload<BrowserTabPayload>(payload, tab_object);
  check_payload<BrowserTabActivePayload>(payload, [](const BrowserTabActivePayload& r) {
    return json{{"profile", profile_object(r.profile)}, {"tab", tab_object(r.tab)}};
  });
}

void check_message(std::string_view text) {
  const auto message = parse_ws_client_message(text);
  if (!message) return;
  const auto again = parse_ws_client_message(encode_ws_message(message->type, message->payload));
  FUZZ_CHECK(again && again->type == message->type && again->payload == message->payload);
  check_payloads(message->payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_auth(text);
  check_message(text);
  return 0;
}
