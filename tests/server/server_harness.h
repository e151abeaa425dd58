// Test harness: a real LAN server on a free port served by a small thread pool,
// temporary directories, and blocking HTTP and WebSocket clients with timeouts.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "server/lan_server.h"

namespace vontre::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;

// The name joins two random_device draws to avoid clashes between runs.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("vontre-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps removal failures from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates missing parent directories. Writing truncates an existing file in place, so it keeps the
// same inode, which the rewrite test asserts.
inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Waits until `condition` holds or `timeout` passes.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  // The condition is tried before the deadline, so one that already holds returns true even with a
  // zero timeout. Polling is every millisecond.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A server task serving `state` on a free port with two worker threads.
class LiveServer {
 public:
  explicit LiveServer(std::shared_ptr<LanServerState> state, std::optional<fs::path> web_ui_dir = std::nullopt,
                      std::optional<fs::path> media_dir = std::nullopt)
      : state_(std::move(state)), work_(asio::make_work_guard(ioc_)) {
    boost::system::error_code ec;
    // Port 0 lets the system pick a free port, which is read back for clients.
    auto acceptor = open_lan_listener(ioc_.get_executor(), 0, ec);
    if (ec) throw std::runtime_error(ec.message());
    port_ = acceptor.local_endpoint().port();
    asio::co_spawn(ioc_, serve_lan_listener(std::move(acceptor), build_lan_router(state_, web_ui_dir, media_dir)),
                   [](std::exception_ptr, boost::system::error_code) {});
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  // Stops serving as the program does before the threads end, so no connection
  // task is left suspended (and unfreed) when the io_context stops.
  ~LiveServer() {
    // The order matters: stop serving, wait up to 5 seconds for it to end, drop the guard, stop
    // the context, then join the threads.
    stop_lan_server(*state_);
    state_->server_stop->wait_until_ended(std::chrono::seconds(5));
    work_.reset();
    ioc_.stop();
    for (auto& thread : threads_) thread.join();
  }
  std::uint16_t port() const { return port_; }
  LanServerState& state() { return *state_; }

 private:
  std::shared_ptr<LanServerState> state_;
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
};

struct HttpAnswer {
  unsigned status = 0;
  http::fields headers;
  std::string body;
  // Returns "" both when the field is absent and when it is empty; has() tells the two apart.
  std::string header(http::field field) const {
    auto it = headers.find(field);
    return it == headers.end() ? std::string() : std::string(it->value());
  }
  bool has(http::field field) const { return headers.find(field) != headers.end(); }
};

// One request on a fresh connection. `target` is sent as written.
inline HttpAnswer http_request(std::uint16_t port, http::verb method, const std::string& target,
                               const std::vector<std::pair<http::field, std::string>>& headers = {}) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  // One deadline covers connect, write and read, so a silent server fails the test after 5 seconds
  // instead of hanging.
  stream.expires_after(std::chrono::seconds(5));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
  http::request<http::empty_body> request{method, target, 11};
  request.set(http::field::host, "127.0.0.1");
  for (const auto& [field, value] : headers) request.set(field, value);
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A HEAD response announces a Content-Length with no body following. Without skip the parser
  // would wait for that body.
  parser.skip(method == http::verb::head);
  // Raised so large media bodies fit in one answer.
  parser.body_limit(64 * 1024 * 1024);
  http::read(stream, buffer, parser);
  auto response = parser.release();
  HttpAnswer answer;
  answer.status = response.result_int();
  for (const auto& field : response) answer.headers.insert(field.name(), field.name_string(), field.value());
  answer.body = std::move(response.body());
  return answer;
}

// A blocking WebSocket client; every read gives up after `timeout`.
class WsClient {
 public:
  // The 5-second deadline covers connect and handshake only. It is cleared afterwards so idle time
  // between calls never times out.
  explicit WsClient(std::uint16_t port, const std::string& subprotocol = {}) : ws_(ioc_) {
    auto& tcp = beast::get_lowest_layer(ws_);
    tcp.expires_after(std::chrono::seconds(5));
    tcp.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
    if (!subprotocol.empty()) {
      ws_.set_option(websocket::stream_base::decorator([subprotocol](websocket::request_type& request) {
        request.set(http::field::sec_websocket_protocol, subprotocol);
      }));
    }
    ws_.handshake(handshake_response_, "127.0.0.1", "/ws");
    tcp.expires_never();
  }

  void send_text(const std::string& text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }
  void send_binary(const std::string& data) {
    ws_.binary(true);
    ws_.write(asio::buffer(data));
  }
  void send_ping(const std::string& payload = {}) { ws_.ping(websocket::ping_data(payload.c_str())); }

  // The next text message, or the error that ended reading (closed, timeout).
  struct Read {
    boost::system::error_code ec;
    std::string text;
    bool binary = false;
  };
  Read read(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    beast::get_lowest_layer(ws_).expires_after(timeout);
    Read result;
    beast::flat_buffer buffer;
    ws_.async_read(buffer, [&](boost::system::error_code ec, std::size_t) { result.ec = ec; });
    // restart is needed because run returned after the previous operation. This run returns once
    // the single read completes or times out.
    ioc_.restart();
    ioc_.run();
    beast::get_lowest_layer(ws_).expires_never();
    result.text = beast::buffers_to_string(buffer.data());
    // Reflects the message just read, so callers can tell text from binary.
    result.binary = ws_.got_binary();
    return result;
  }
  std::string read_text(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    Read r = read(timeout);
    EXPECT_FALSE(r.ec) << r.ec.message();
    return r.text;
  }

  // Bytes on the bare socket below the WebSocket layer.
  void send_raw(std::string_view bytes) { asio::write(beast::get_lowest_layer(ws_).socket(), asio::buffer(bytes)); }
  void shutdown_send() { beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_send); }
  // Every byte the server sends until it ends the connection (or `timeout`
  // passes); `ended` tells whether the server ended it. Nothing is answered.
  std::string read_raw_until_end(std::chrono::milliseconds timeout = std::chrono::seconds(5), bool* ended = nullptr) {
    auto& tcp = beast::get_lowest_layer(ws_);
    tcp.expires_after(timeout);
    std::string bytes;
    std::array<char, 4096> chunk{};
    boost::system::error_code last;
    // Each completed read appends its bytes and starts the next until an error, so all bytes
    // arrive through one run.
    std::function<void()> next = [&] {
      tcp.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, std::size_t n) {
        bytes.append(chunk.data(), n);
        last = ec;
        if (!ec) next();
      });
    };
    next();
    ioc_.restart();
    ioc_.run();
    tcp.expires_never();
    // Only an error other than the deadline counts as the server having ended the connection.
    if (ended != nullptr) *ended = last && last != beast::error::timeout;
    return bytes;
  }

  websocket::close_reason close_reason() const { return ws_.reason(); }
  const websocket::response_type& handshake_response() const { return handshake_response_; }
  websocket::stream<beast::tcp_stream>& stream() { return ws_; }

 private:
  asio::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_;
  websocket::response_type handshake_response_;
};

}  // namespace vontre::test
