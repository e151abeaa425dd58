#include "server/lan_server.h"

#include <chrono>
#include <iostream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/private_socket.h"

namespace vontre {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
using StopChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

void report_failure(LanServerState& state, const std::string& text) {
  mark_server_stopped(*state.server_status, text);
  std::cerr << "vontre LAN server failed: " << text << "\n";
}

}  // namespace

tcp::acceptor open_lan_listener(const asio::any_io_executor& executor, std::uint16_t port,
                                boost::system::error_code& ec) {
  tcp::acceptor acceptor(executor);
  const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
  // No child process may inherit the listening socket (it would keep the port).
  platform::open_private(acceptor, endpoint.protocol(), ec);
  if (ec) return acceptor;
#if defined(_WIN32)
  using exclusive_address_use = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  if (acceptor.set_option(exclusive_address_use(true), ec)) return acceptor;
#else
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec)) return acceptor;
#endif
  if (acceptor.bind(endpoint, ec)) return acceptor;
  acceptor.listen(tcp::acceptor::max_listen_connections, ec);
  return acceptor;
}

asio::awaitable<boost::system::error_code> serve_lan_listener(tcp::acceptor acceptor,
                                                              std::shared_ptr<const LanRouter> router) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer backoff(acceptor.get_executor());
  // The server's stop ends the accept under way (its || cancels the accept).
  auto stop = std::make_shared<StopChannel>(acceptor.get_executor(), 1);
  ServerStop::Registration stop_registration;
  if (router->state) {
    stop_registration = router->state->server_stop->on_stop([stop] { stop->try_send(boost::system::error_code{}); });
  }
  for (;;) {
    auto next = co_await (platform::accept_private(acceptor, asio::make_strand(acceptor.get_executor())) ||
                          stop->async_receive(kTuple));
    if (next.index() == 1) co_return asio::error::operation_aborted;
    auto [ec, socket] = std::move(std::get<0>(next));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return ec;
    if (ec) {
      // A connection that failed while being accepted, or a passing lack of
      // resources: pause briefly so the loop cannot spin, then go on.
      backoff.expires_after(std::chrono::milliseconds(20));
      co_await backoff.async_wait(kTuple);
      continue;
    }
    // Small frames (results, broadcasts) go out at once instead of waiting
    // for the peer's delayed acknowledgement.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_http_connection(router, std::move(socket)), [](std::exception_ptr) {});
  }
}

asio::awaitable<void> run_lan_server(std::shared_ptr<LanServerState> state,
                                     std::optional<std::filesystem::path> media_dir,
                                     std::optional<std::filesystem::path> web_ui_dir) {
  auto executor = co_await asio::this_coro::executor;
  boost::system::error_code ec;
  tcp::acceptor acceptor = open_lan_listener(executor, state->listen_port, ec);
  if (ec) {
    report_failure(*state, ec.message());
    co_return;
  }
  mark_server_running(*state->server_status);
  auto router = build_lan_router(state, std::move(web_ui_dir), std::move(media_dir));
  const boost::system::error_code serve_ec = co_await serve_lan_listener(std::move(acceptor), std::move(router));
  if (serve_ec && serve_ec != asio::error::operation_aborted) {
    report_failure(*state, serve_ec.message());
  } else {
    mark_server_stopped(*state->server_status, std::nullopt);
  }
}

}  // namespace vontre
