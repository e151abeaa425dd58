/*
 * Exercises the client-to-server WebSocket reading path and the server-to-client writing path.
 * parse_ws_client_message checks a whole text frame and splits it into a type and a raw payload.
 * decode_ws_payload then turns that payload into the request record the type calls for.
 * parse_ws_client_auth reads a token frame on its own, and encode_ws_message writes outgoing
 * frames, whose exact bytes are pinned here.
 */
#include <gtest/gtest.h>

#include "server/ws/ws_messages.h"

namespace vontre {
namespace {

// Builds an empty array nested the given number of levels deep; for example, nested(2) is "[[]]".
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(WsMessages, EnvelopeReading) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Surrounding space, tab, CR and LF are allowed, but form feed and any trailing text are
  // refused. A repeated type or payload key refuses the envelope, and so does a number that
  // overflows a double. Payload nesting stops at 126 arrays inside the envelope object, but 200
  // levels under an unknown key still pass, so the depth limit applies to the payload alone.
  const std::vector<Case> cases = {
      {" \t\r\n{\"type\":\"grid/get\"} \n", true},
      {"{\"type\":\"grid/get\",\"payload\":null}", true},
      {"[\"grid/get\"]", true},
      {"[\"grid/get\", null, 1]", false},
      {"{\"type\":\"grid/get\"}{}", false},
      {"{\"type\":\"grid/get\"}x", false},
      {"{\"type\":\"grid/get\"}\f", false},
      {"", false},
      {"\"grid/get\"", false},
      {"3", false},
      {"null", false},
      {"{\"type\":\"a\",\"type\":\"b\"}", false},
      {"{\"type\":\"a\",\"payload\":1,\"payload\":2}", false},
      {"{\"type\":null}", false},
      {"{\"payload\":{}}", false},
      {"{\"type\":\"grid/get\",\"payload\":1e400}", false},
      {"{\"type\":\"grid/get\",\"payload\":" + nested(126) + "}", true},
      {"{\"type\":\"grid/get\",\"payload\":" + nested(127) + "}", false},
      {"{\"type\":\"grid/get\",\"other\":" + nested(200) + "}", true},
  };
  // Each case checks only success; the input text is streamed with the result, so a failing case
  // names itself.
  for (const auto& c : cases) EXPECT_EQ(parse_ws_client_message(c.text).ok(), c.ok) << c.text;

  // Envelope keys may come in any order, and a key repeated inside the payload keeps its last
  // value (4 here), unlike a key repeated in the envelope itself.
  auto message = parse_ws_client_message("{\"payload\":{\"index\":1,\"index\":4},\"type\":\"grid/press\"}");
  ASSERT_TRUE(message.ok());
  EXPECT_EQ(message->type, "grid/press");
  auto press = decode_ws_payload<GridPressRequest>(message->payload);
  ASSERT_TRUE(press.ok());
  EXPECT_EQ(press->index, 4u);
}

// The token frame may be the pair array or a flat object carrying type and token, and extra keys
// are tolerated; a token nested under payload, or a missing type, is refused.
TEST(WsMessages, AuthReading) {
  auto auth = parse_ws_client_auth("[\"auth\",\"ABC123\"]");
  ASSERT_TRUE(auth.ok());
  EXPECT_EQ(auth->token, "ABC123");
  EXPECT_TRUE(parse_ws_client_auth("{\"type\":\"auth\",\"token\":\"X\",\"extra\":[1]}").ok());
  EXPECT_FALSE(parse_ws_client_auth("{\"type\":\"auth\",\"payload\":{\"token\":\"ABC123\"}}").ok());
  EXPECT_FALSE(parse_ws_client_auth("{\"token\":\"ABC123\"}").ok());
}

TEST(WsMessages, PayloadRecords) {
  // Parses with nlohmann directly, skipping the envelope reader, so number kinds here are
  // nlohmann's defaults.
  auto press = [](const char* text) { return decode_ws_payload<GridPressRequest>(nlohmann::json::parse(text)); };
  // The array form is positional: index, then trigger, then layoutId.
  EXPECT_EQ(press("[3]")->index, 3u);
  // An absent trigger defaults to tap.
  EXPECT_EQ(press("{\"index\":0}")->trigger, GridTriggerKind::tap);
  // A trigger may also be an object with exactly one key, the kind name, whose value is null.
  EXPECT_EQ(press("{\"index\":0,\"trigger\":{\"hold\":null}}")->trigger, GridTriggerKind::hold);
  // index takes the full unsigned 64-bit range.
  EXPECT_EQ(press("{\"index\":18446744073709551615}")->index, 18446744073709551615u);
  EXPECT_EQ(press("{\"index\":0}")->layout_id, std::nullopt);
  EXPECT_EQ(press("{\"index\":0,\"layoutId\":\"main\"}")->layout_id, "main");
  EXPECT_EQ(press("[0,\"hold\",\"main\"]")->layout_id, "main");
  // These are refused: an index that is not a non-negative integer, a trigger name with the wrong
  // case or unknown, a trigger object with zero keys, two keys or a non-null value, a layoutId
  // that is null or not a string, and an array form longer than three items.
  for (const char* bad : {"{\"index\":2.0}", "{\"index\":\"2\"}", "{\"index\":-1}", "{\"index\":0,\"trigger\":null}",
                          "{\"index\":0,\"trigger\":\"Tap\"}", "{\"index\":0,\"trigger\":\"doubletap\"}",
                          "{\"index\":0,\"trigger\":{}}", "{\"index\":0,\"trigger\":{\"hold\":1}}",
                          "{\"index\":0,\"trigger\":{\"hold\":null,\"tap\":null}}", "null", "[]", "\"x\"",
                          "{\"index\":0,\"layoutId\":null}", "{\"index\":0,\"layoutId\":1}",
                          "[0,\"tap\",\"main\",1]"}) {
    EXPECT_FALSE(press(bad).ok()) << bad;
  }
  // Kinds kept by the strict reader: -0 and integers past 64 bits are floats.
  for (const char* text : {"{\"type\":\"p\",\"payload\":{\"index\":-0}}",
                           "{\"type\":\"p\",\"payload\":{\"index\":18446744073709551616}}"}) {
    // The envelope reader accepts both frames; only the payload decode rejects them, because the
    // index arrives as a float.
    auto message = parse_ws_client_message(text);
    ASSERT_TRUE(message.ok()) << text;
    EXPECT_FALSE(decode_ws_payload<GridPressRequest>(message->payload).ok()) << text;
  }
  auto set = [](const char* text) { return decode_ws_payload<SetRequest>(nlohmann::json::parse(text)); };
  // The largest accepted value is 65535; 65536 and fractions are refused, and so is the array
  // form.
  EXPECT_EQ(set("{\"value\":65535}")->value, 65535);
  EXPECT_FALSE(set("{\"value\":65536}").ok());
  EXPECT_FALSE(set("{\"value\":50.5}").ok());
  EXPECT_FALSE(set("[]").ok());
  auto adjust = [](const char* text) { return decode_ws_payload<AdjustRequest>(nlohmann::json::parse(text)); };
  // delta is held to the signed 16-bit bounds: -32768 passes and 32768 is refused.
  EXPECT_EQ(adjust("{\"delta\":-32768}")->delta, -32768);
  EXPECT_FALSE(adjust("{\"delta\":32768}").ok());
  auto tab = [](const char* text) { return decode_ws_payload<BrowserTabActivePayload>(nlohmann::json::parse(text)); };
  // A tab is read positionally as title then URL; incognito defaults to false, and an absent
  // profile leaves an empty id.
  auto only_tab = tab("{\"tab\":[\"T\",\"http://x\"]}");
  ASSERT_TRUE(only_tab.ok());
  EXPECT_EQ(only_tab->tab.url, "http://x");
  EXPECT_FALSE(only_tab->tab.incognito);
  EXPECT_EQ(only_tab->profile.id, "");
  // A null profile is refused rather than treated as absent.
  EXPECT_FALSE(tab("{\"profile\":null,\"tab\":{}}").ok());
  EXPECT_FALSE(tab("[]").ok());
  // An empty array decodes for BrowserTabPayload, unlike the active-tab payload just above.
  EXPECT_TRUE(decode_ws_payload<BrowserTabPayload>(nlohmann::json::array()).ok());
}

// Keys come out sorted whatever their insertion order (payload before type, code before message),
// with no spaces between tokens.
TEST(WsMessages, ServerFramesAreSortedAndCompact) {
  nlohmann::json error = nlohmann::json::object();
  error["message"] = "Invalid message payload";
  error["code"] = "bad_request";
  EXPECT_EQ(encode_ws_message("error", error),
            R"({"payload":{"code":"bad_request","message":"Invalid message payload"},"type":"error"})");
  EXPECT_EQ(encode_ws_message("brightness/state", serialize_brightness_state(40, "primary")),
            R"({"payload":{"display":"primary","value":40},"type":"brightness/state"})");
  nlohmann::json text = nlohmann::json::object();
  text["s"] = "a/\xC3\xA9\x01\"\n";
  EXPECT_EQ(encode_ws_message("t", text), "{\"payload\":{\"s\":\"a/\xC3\xA9\\u0001\\\"\\n\"},\"type\":\"t\"}");
}

}  // namespace
}  // namespace vontre
