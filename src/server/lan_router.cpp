/*
 * Serves each accepted HTTP connection as a loop of requests, each read and answered under a
 * deadline that is renewed per request. Every path is routed: "/ws" goes to the WebSocket upgrade
 * checks, "/media" paths to the media directory, and all others to the web-UI directory or a fixed
 * answer. Every answer goes through send, whose result decides whether the loop reads another
 * request. A valid upgrade leaves the loop for good: the deadline is stopped, and the stream, the
 * bytes read ahead and the connection slot pass to the WebSocket handler.
 */
#include "server/lan_router.h"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/url/parse.hpp>

#include "server/request_path.h"
#include "server/static_files.h"
#include "server/web_dist.h"
#include "server/ws/ws_connection.h"

namespace vontre {
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// Each awaited operation returns its error in a tuple instead of throwing, so a failed read or
// write ends the loop through its result.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto kDefaultHttpTimeout = std::chrono::seconds(30);
// The parser fails the read of any body over 64 KiB, and the failed read ends the connection.
constexpr std::uint64_t kRequestBodyLimit = 64 * 1024;
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

using Request = http::request<http::string_body>;

bool iequals(std::string_view a, std::string_view b) {
  return beast::iequals(a, b);
}

// The percent-encoded path of the request target, without its query.
std::string request_path(std::string_view target) {
  if (!target.empty() && target.front() == '/') {
    return std::string(target.substr(0, target.find_first_of("?#")));
  }
  auto parsed = boost::urls::parse_absolute_uri(target);
  if (!parsed) return std::string();
  std::string path(parsed->encoded_path());
  return path.empty() ? std::string("/") : path;
}

void add_cors(http::fields& fields) {
  fields.set(http::field::access_control_allow_origin, "*");
  fields.set(http::field::vary, kVary);
}

// Copies the request's version and keep-alive flag into the response, and lets prepare_payload set
// the length. For HEAD only the header is written, still carrying the body's length. Returns true
// only when the write succeeded and the client asked to keep the connection open.
template <class Body>
asio::awaitable<bool> send(beast::tcp_stream& stream, http::response<Body>& response, const Request& request) {
  response.version(request.version());
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  if (request.method() == http::verb::head) {
    http::response_serializer<Body> serializer{response};
    auto [ec, n] = co_await http::async_write_header(stream, serializer, kTuple);
    co_return !ec && request.keep_alive();
  }
  auto [ec, n] = co_await http::async_write(stream, response, kTuple);
  co_return !ec && request.keep_alive();
}

http::response<http::string_body> plain_text(http::status status, std::string body) {
  // The version given here is replaced by the request's version in send.
  http::response<http::string_body> response{status, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(body);
  return response;
}

http::response<http::string_body> method_not_allowed(std::string_view allow) {
  http::response<http::string_body> response{http::status::method_not_allowed, 11};
  response.set(http::field::allow, allow);
  return response;
}

bool is_get_or_head(const Request& request) {
  return request.method() == http::verb::get || request.method() == http::verb::head;
}

// Answers a static-directory request. `fallback` is the path answered with
// 404 when the request names nothing; without one, a plain empty 404.
asio::awaitable<bool> serve_directory(StreamDeadline& deadline, const Request& request, StaticDirectory& directory,
                                      std::string_view encoded_path, std::optional<std::string_view> fallback) {
  beast::tcp_stream& stream = deadline.stream();
  if (!is_get_or_head(request)) {
    auto response = method_not_allowed("GET,HEAD");
    co_return co_await send(stream, response, request);
  }
  if (auto file = directory.find(encoded_path)) {
    // When send_static_file reports no success but the socket is still open, the request falls
    // through to the fallback or the empty 404; a closed socket ends the connection.
    if (co_await send_static_file(deadline, request, *file, http::status::ok)) co_return request.keep_alive();
    if (!stream.socket().is_open()) co_return false;
  }
  // The fallback is sent with status 404, so an unknown web-UI path gets "/index.html" with a
  // not-found status.
  if (fallback) {
    if (auto file = directory.find(*fallback)) {
      if (co_await send_static_file(deadline, request, *file, http::status::not_found)) {
        co_return request.keep_alive();
      }
      if (!stream.socket().is_open()) co_return false;
    }
  }
  http::response<http::string_body> response{http::status::not_found, 11};
  co_return co_await send(stream, response, request);
}

// Walks the header lines from the first one with this name for as long as the name matches. Each
// comma-separated item is trimmed of spaces and tabs and compared without case, so "keep-alive,
// Upgrade" contains "upgrade".
bool header_contains_token(const Request& request, http::field field, std::string_view token) {
  for (auto it = request.find(field); it != request.end() && it->name() == field; ++it) {
    std::string_view value = it->value();
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      std::string_view item = value.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (iequals(item, token)) return true;
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return false;
}

// Only the first line's whole value is compared: "WebSocket" matches "websocket", but "websocket,
// h2c" does not.
bool header_equals(const Request& request, http::field field, std::string_view expected) {
  auto it = request.find(field);
  return it != request.end() && iequals(it->value(), expected);
}

// `early` holds what the HTTP reader took past the request: the first frames
// of a client that sent them with it.
asio::awaitable<void> handle_ws_upgrade(beast::tcp_stream stream, Request request, beast::flat_buffer early,
                                        std::shared_ptr<LanServerState> state, ConnectionSlot slot) {
  // Held from before the answer: once the peer sees the connection open, the
  // stop waits for its close (the connection registers its own end later).
  const ServerStop::Registration held = state->server_stop->on_stop([] {});
  // When the stop came before the registration, on_stop has already run the empty end; the
  // connection is dropped unanswered.
  if (state->server_stop->stopped()) co_return;
  // The answer to the upgrade has the time of every wait on a peer.
  stream.expires_after(kWsPeerTimeout);
  WsStream ws(std::move(stream), std::move(early));
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(http::field::server, "vontre");
    add_cors(response);
  }));
  // The handshake answers the request that was already read; on failure the stream closes as it
  // goes out of scope.
  auto [ec] = co_await ws.async_accept(request, kTuple);
  if (ec) co_return;
  // The handshake's expiry is cleared so that it cannot cut the open connection.
  beast::get_lowest_layer(ws).expires_never();
  co_await handle_ws_connection(std::move(ws), std::move(state), std::move(slot));
}

}  // namespace

std::shared_ptr<const LanRouter> build_lan_router(std::shared_ptr<LanServerState> state,
                                                  std::optional<fs::path> web_ui_dir,
                                                  std::optional<fs::path> media_dir) {
  // The web UI keeps small files in memory and media does not; a directory that is not given
  // becomes null, and its route is skipped.
  auto directory = [](std::optional<fs::path> root, bool keep_small_files) {
    return root ? std::make_shared<StaticDirectory>(std::move(*root), keep_small_files) : nullptr;
  };
  return std::make_shared<const LanRouter>(
      LanRouter{std::move(state), directory(std::move(web_ui_dir), true), directory(std::move(media_dir), false)});
}

// The checks run in a fixed order, so the first failure decides the status: a wrong method gives
// 405, a missing or wrong header gives 400, and a request older than HTTP/1.1 gives 426. For
// example, HTTP/1.0 GET with every header present gets 426. A HEAD request reaching this check
// gets 405.
std::optional<UpgradeRefusal> check_ws_upgrade(const Request& request) {
  if (request.method() != http::verb::get) {
    return UpgradeRefusal{http::status::method_not_allowed, "Request method must be `GET`"};
  }
  if (!header_contains_token(request, http::field::connection, "upgrade")) {
    return UpgradeRefusal{http::status::bad_request, "Connection header did not include 'upgrade'"};
  }
  if (!header_equals(request, http::field::upgrade, "websocket")) {
    return UpgradeRefusal{http::status::bad_request, "`Upgrade` header did not include 'websocket'"};
  }
  auto version = request.find(http::field::sec_websocket_version);
  if (version == request.end() || version->value() != "13") {
    return UpgradeRefusal{http::status::bad_request, "`Sec-WebSocket-Version` header did not include '13'"};
  }
  if (request.find(http::field::sec_websocket_key) == request.end()) {
    return UpgradeRefusal{http::status::bad_request, "`Sec-WebSocket-Key` header missing"};
  }
  if (request.version() < 11) {
    return UpgradeRefusal{http::status::upgrade_required,
                          "WebSocket request couldn't be upgraded since no upgrade state was present"};
  }
  return std::nullopt;
}

asio::awaitable<void> serve_http_connection(std::shared_ptr<const LanRouter> router, asio::ip::tcp::socket socket,
                                            ConnectionSlot slot) {
  // Without state, the router uses the 30-second default.
  const std::chrono::steady_clock::duration timeout =
      router->state ? std::chrono::steady_clock::duration(router->state->http_timeout) : kDefaultHttpTimeout;
  beast::tcp_stream stream(std::move(socket));
  StreamDeadline deadline(stream, timeout);
  slot.on_let_go(deadline.closer());
  // The buffer lives across requests, so bytes read past one request serve the next one, or become
  // the early frames of an upgrade.
  beast::flat_buffer buffer;
  for (;;) {
    // A parser reads one message, so each request gets a new one carrying the body limit.
    http::request_parser<http::string_body> parser;
    parser.body_limit(kRequestBodyLimit);
    // Renewing before the read lets an idle keep-alive connection close once the timeout passes.
    deadline.renew();
    auto [read_ec, n] = co_await http::async_read(stream, buffer, parser, kTuple);
    if (read_ec) break;
    // The answer's time counts from here, not from when the request was awaited.
    deadline.renew();
    Request request = parser.release();
    // The path stays percent-encoded and is compared literally: "/ws?x=1" routes to the upgrade,
    // "/%77s" does not.
    const std::string path = request_path(request.target());

    bool keep_going = false;
    if (path == "/ws") {
      // A preflight is an OPTIONS request naming the method it asks for; any
      // other OPTIONS request is refused like every other method.
      if (request.method() == http::verb::options &&
          request.find(http::field::access_control_request_method) != request.end()) {
        http::response<http::empty_body> response{http::status::ok, 11};
        add_cors(response);
        response.set(http::field::access_control_allow_methods, "GET,OPTIONS");
        response.set(http::field::access_control_allow_headers, "*");
        keep_going = co_await send(stream, response, request);
      } else if (!is_get_or_head(request)) {
        auto response = method_not_allowed("GET,HEAD");
        add_cors(response);
        keep_going = co_await send(stream, response, request);
      } else if (auto refusal = check_ws_upgrade(request)) {
        auto response = plain_text(refusal->status, std::move(refusal->body));
        add_cors(response);
        keep_going = co_await send(stream, response, request);
      } else {
        // The deadline is stopped before the stream moves. The function then returns, because the
        // WebSocket handler owns the connection and its slot.
        deadline.stop();
        co_await handle_ws_upgrade(std::move(stream), std::move(request), std::move(buffer), router->state,
                                   std::move(slot));
        co_return;
      }
    } else if (router->media_dir && (path == "/media" || path.starts_with("/media/"))) {
      // Six is the length of "/media": "/media" maps to "/" and "/media/a.png" to "/a.png", while
      // "/mediax" falls to the web UI.
      const std::string inner = path.size() == 6 ? std::string("/") : path.substr(6);
      keep_going = co_await serve_directory(deadline, request, *router->media_dir, inner, std::nullopt);
    } else if (router->web_ui_dir) {
      keep_going = co_await serve_directory(deadline, request, *router->web_ui_dir, path, "/index.html");
    } else if (is_get_or_head(request)) {
      auto response = serve_web_ui_unavailable();
      keep_going = co_await send(stream, response, request);
    } else {
      auto response = method_not_allowed("GET,HEAD");
      keep_going = co_await send(stream, response, request);
    }
    if (!keep_going) break;
  }
  // Closing the sending half lets the peer see the end after the last answer; an error is ignored
  // because the connection ends either way.
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace vontre
