// Shared pieces of the LAN server timing programs: a temporary data directory
// holding an 8x8 grid-layout store, the real LAN server on a free loopback port
// served by a small thread pool, async WebSocket clients on a pool of their own,
// and percentiles.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "grid/grid_store.h"
#include "server/lan_server.h"

namespace vontre::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using ClientStream = websocket::stream<beast::tcp_stream>;

inline const std::string kToken = "BENCH1";
inline const std::string kAuthFrame = R"({"type":"auth","token":")" + kToken + R"("})";

inline double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Nearest-rank percentile of `samples` (sorted here), q in (0, 1].
inline double percentile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vontre-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One saved layout "bench" of 8x8 buttons with labels, colours and media
// backgrounds (the layout's and each button's); button 0 (and every odd one but
// button 1) has the action none, button 1 sets the variable BENCH, the others
// open a URL.
inline GridLayoutStore bench_layout_store() {
  GridLayoutStore store;
  store.version = 1;
  store.active_layout_id = "bench";
  GridLayout layout;
  layout.version = 1;
  layout.columns = 8;
  layout.rows = 8;
  layout.style.background_color = "#101820";
  layout.style.background_media_url = "/media/backgrounds/studio-wall.jpg";
  for (int i = 0; i < 64; ++i) {
    GridButton button;
    button.label = "Button " + std::to_string(i + 1);
    button.style.background_color = i % 2 ? "#1f6feb" : "#2ea043";
    button.style.background_media_url = "/media/icons/button-" + std::to_string(i + 1) + ".png";
    if (i == 1) {
      button.action = grid_action::SetVariable{"BENCH", "pressed"};
    } else if (i % 2 == 0 && i != 0) {
      button.action = grid_action::OpenUrl{"https://example.com/page/" + std::to_string(i)};
    }
    layout.buttons.push_back(std::move(button));
  }
  store.layouts.push_back(SavedGridLayout{"bench", "Bench Layout", std::move(layout)});
  return store;
}

class FixedBrightness final : public BrightnessController {
 public:
  BrightnessResult<std::uint8_t> get_brightness() override { return std::uint8_t{40}; }
  BrightnessResult<std::uint8_t> set_brightness(std::uint8_t level) override { return level; }
  BrightnessResult<std::uint8_t> adjust_brightness(std::int16_t) override { return std::uint8_t{40}; }
};

// An io_context run by `threads` threads until destroyed.
class Pool {
 public:
  explicit Pool(int threads) : work_(asio::make_work_guard(ioc_)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~Pool() {
    work_.reset();
    ioc_.stop();
    for (auto& thread : threads_) thread.join();
  }
  asio::io_context& ioc() { return ioc_; }

 private:
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// The real LAN server over a data directory: grid-layout.json written and
// loaded through the grid store, the action log in action-logs.jsonl, served
// on 127.0.0.1 at a free port. With `no_delay`, the listening socket has
// TCP_NODELAY set, which the server itself does not set.
class BenchServer {
 public:
  BenchServer(const std::filesystem::path& dir, int threads, bool no_delay = false, std::uint16_t port = 0,
              std::optional<std::filesystem::path> web_ui_dir = std::nullopt)
      : pool_(threads) {
    const auto layouts_path = dir / "grid-layout.json";
    if (auto saved = save_grid_layout_store(layouts_path, bench_layout_store()); !saved) {
      throw std::runtime_error("cannot write grid-layout.json");
    }
    auto layouts = load_grid_layout_store(layouts_path);
    if (!layouts) throw std::runtime_error("cannot load grid-layout.json");
    state_ = start_lan_server(kToken, std::make_shared<FixedBrightness>(), 0, std::move(*layouts),
                              std::make_shared<SharedUserScripts>(), std::make_shared<SharedUserVariables>(),
                              dir / "variables.json", dir / "action-logs.jsonl");
    // Every client of the benchmarks comes from 127.0.0.1: that one address may
    // hold the whole room without the token, and open connections at any rate.
    ConnectionLimits limits = state_->connection_slots->limits();
    limits.per_address = limits.unauthenticated;
    limits.burst = limits.per_second = 1e9;
    state_->connection_slots = ConnectionSlots::create(limits);
    asio::ip::tcp::acceptor acceptor(pool_.ioc(), {asio::ip::address_v4::loopback(), port});
    // Linux hands the option on to every accepted socket.
    if (no_delay) acceptor.set_option(asio::ip::tcp::no_delay(true));
    port_ = acceptor.local_endpoint().port();
    asio::co_spawn(pool_.ioc(),
                   serve_lan_listener(std::move(acceptor), build_lan_router(state_, std::move(web_ui_dir), dir / "media-assets")),
                   [](std::exception_ptr, boost::system::error_code) {});
  }
  std::uint16_t port() const { return port_; }
  LanServerState& state() { return *state_; }
  asio::io_context& ioc() { return pool_.ioc(); }

 private:
  Pool pool_;
  std::shared_ptr<LanServerState> state_;
  std::uint16_t port_ = 0;
};

// A bare Beast WebSocket server on 127.0.0.1 that sends every message back,
// one strand per connection like the LAN server.
class EchoServer {
 public:
  explicit EchoServer(int threads, std::uint16_t port = 0) : pool_(threads) {
    asio::ip::tcp::acceptor acceptor(pool_.ioc(), {asio::ip::address_v4::loopback(), port});
    port_ = acceptor.local_endpoint().port();
    asio::co_spawn(pool_.ioc(), accept_loop(std::move(acceptor)), [](std::exception_ptr) {});
  }
  std::uint16_t port() const { return port_; }

 private:
  static asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor acceptor) {
    for (;;) {
      auto socket = co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()), asio::use_awaitable);
      socket.set_option(asio::ip::tcp::no_delay(true));
      auto executor = socket.get_executor();
      asio::co_spawn(executor, echo(ClientStream(std::move(socket))), [](std::exception_ptr) {});
    }
  }
  static asio::awaitable<void> echo(ClientStream ws) {
    co_await ws.async_accept(asio::use_awaitable);
    for (;;) {
      beast::flat_buffer buffer;
      co_await ws.async_read(buffer, asio::use_awaitable);
      ws.text(ws.got_text());
      co_await ws.async_write(buffer.data(), asio::use_awaitable);
    }
  }

  Pool pool_;
  std::uint16_t port_ = 0;
};

inline asio::awaitable<std::string> read_text(ClientStream& ws) {
  beast::flat_buffer buffer;
  co_await ws.async_read(buffer, asio::use_awaitable);
  co_return beast::buffers_to_string(buffer.data());
}

// A client connected to "/ws" on its own strand, with TCP_NODELAY as browsers
// set it; with `authenticate`, also
// past the auth frame and the initial "grid/layout" and "brightness/state".
inline asio::awaitable<std::unique_ptr<ClientStream>> connect_client(std::uint16_t port, bool authenticate) {
  auto ws = std::make_unique<ClientStream>(co_await asio::this_coro::executor);
  auto& tcp = beast::get_lowest_layer(*ws);
  co_await tcp.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
  tcp.socket().set_option(asio::ip::tcp::no_delay(true));
  co_await ws->async_handshake("127.0.0.1", "/ws", asio::use_awaitable);
  ws->text(true);
  if (authenticate) {
    co_await ws->async_write(asio::buffer(kAuthFrame), asio::use_awaitable);
    for (const char* type : {"\"type\":\"grid/layout\"", "\"type\":\"brightness/state\""}) {
      if ((co_await read_text(*ws)).find(type) == std::string::npos) throw std::runtime_error("unexpected frame");
    }
  }
  co_return ws;
}

// `count` clients connected at once, each on a strand of `pool`.
inline std::vector<std::unique_ptr<ClientStream>> connect_clients(Pool& pool, std::uint16_t port, int count,
                                                                  bool authenticate) {
  std::vector<std::future<std::unique_ptr<ClientStream>>> pending;
  for (int i = 0; i < count; ++i) {
    pending.push_back(asio::co_spawn(asio::make_strand(pool.ioc()), connect_client(port, authenticate),
                                     asio::use_future));
  }
  std::vector<std::unique_ptr<ClientStream>> clients;
  for (auto& future : pending) clients.push_back(future.get());
  return clients;
}

}  // namespace vontre::bench
