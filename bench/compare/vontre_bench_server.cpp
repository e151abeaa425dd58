// Usage: vontre_bench_server <port> <threads> <data dir> [web-UI dir]
// The real LAN server of the comparison benchmark, in a process of its own: the
// bench layout (8x8, media backgrounds) in <data dir>, served on 127.0.0.1:<port>
// by <threads> threads, with the web UI when given. Every byte received on
// <port>+1 broadcasts the active layout (broadcast_grid_layout). Writes the
// layout frame to <data dir>/layout-frame.json for the other servers, prints
// "ready" and serves until its standard input ends.
#include <cstdio>
#include <fstream>
#include <iostream>

#include <boost/asio/as_tuple.hpp>

#include "../server_press/bench_support.h"
#include "server/ws/ws_connection.h"

namespace {

using namespace vontre;
using namespace vontre::bench;

asio::awaitable<void> control_loop(asio::ip::tcp::acceptor acceptor, LanServerState& state) {
  for (;;) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    socket.set_option(asio::ip::tcp::no_delay(true));
    char bytes[64];
    for (;;) {
      auto [ec, n] = co_await socket.async_read_some(asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      for (std::size_t i = 0; i < n; ++i) broadcast_grid_layout(state);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vontre_bench_server <port> <threads> <data dir> [web-UI dir]\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const int threads = std::atoi(argv[2]);
  const std::filesystem::path data_dir = argv[3];
  std::optional<std::filesystem::path> web_ui;
  if (argc > 4) web_ui = argv[4];
  std::filesystem::create_directories(data_dir);
  BenchServer server(data_dir, threads, false, port, web_ui);
  std::ofstream(data_dir / "layout-frame.json", std::ios::binary)
      << encode_ws_message("grid/layout", server.state().grid_services->active_layout_json());
  asio::ip::tcp::acceptor control(server.ioc(), {asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port + 1)});
  asio::co_spawn(server.ioc(), control_loop(std::move(control), server.state()), [](std::exception_ptr) {});
  std::cout << "ready" << std::endl;
  while (std::getchar() != EOF) {
  }
  return 0;
}
