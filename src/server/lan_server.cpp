#include "server/lan_server.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/free_memory.h"
#include "platform/private_socket.h"

namespace vontre {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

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

namespace {

constexpr std::uint64_t kAcceptsBeforeYield = 64;

// The peer's address as bytes, the key of its share of the connections.
std::string address_key(asio::ip::address address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    return std::string(bytes.begin(), bytes.end());
  }
  const auto bytes = address.to_v6().to_bytes();
  return std::string(bytes.begin(), bytes.end());
}

// What the server's stop reaches of a listener, on the listener's strand.
struct ListenerStop {
  tcp::acceptor* acceptor = nullptr;  // none once the loop has ended
  asio::steady_timer* upkeep = nullptr;
  bool stopping = false;
};

// How many fewer connections are held than at the most for their memory to
// go back to the system.
constexpr std::size_t kBulkRelease = 256;

// Once a second while the listener serves: when the connections held have
// fallen to half of the most held since memory last went back, by at least
// kBulkRelease (the end of a flood), the allocator gives their memory back.
asio::awaitable<void> return_memory_after_bulk(std::shared_ptr<ConnectionSlots> slots,
                                               std::shared_ptr<ListenerStop> listener) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  listener->upkeep = &timer;
  std::size_t most = 0;
  while (listener->acceptor != nullptr && !listener->stopping) {
    timer.expires_after(std::chrono::seconds(1));
    co_await timer.async_wait(kTuple);
    if (listener->acceptor == nullptr || listener->stopping) break;
    most = std::max(most, slots->take_peak());
    const std::size_t held = slots->held();
    if (most >= held + kBulkRelease && held <= most / 2) {
      platform::return_free_memory();
      most = held;
    }
  }
  listener->upkeep = nullptr;
}

// The accept loop, on a strand: the stop's cancel runs there too, so it finds
// the loop either before its next check or waiting in an accept, never between.
asio::awaitable<boost::system::error_code> accept_connections(tcp::acceptor acceptor,
                                                              std::shared_ptr<const LanRouter> router) {
  const auto strand = co_await asio::this_coro::executor;
  auto listener = std::make_shared<ListenerStop>();
  listener->acceptor = &acceptor;
  ServerStop::Registration stop_registration;
  if (router->state) {
    stop_registration = router->state->server_stop->on_stop([strand, listener] {
      asio::post(strand, [listener] {
        if (listener->acceptor == nullptr) return;
        listener->stopping = true;
        boost::system::error_code ignored;
        listener->acceptor->cancel(ignored);
      });
    });
    asio::co_spawn(strand, return_memory_after_bulk(router->state->connection_slots, listener), asio::detached);
  }
  struct Detach {
    ListenerStop& listener;
    ~Detach() {
      listener.acceptor = nullptr;
      if (listener.upkeep != nullptr) listener.upkeep->cancel();
    }
  } detach{*listener};

  // A slot for each connection before anything is made of it: one refused
  // gives its descriptor back at once.
  ConnectionSlot slot;
  platform::AdmitPeer admit;
  if (router->state) {
    admit = [&slot, slots = router->state->connection_slots](const tcp::endpoint& peer) {
      slot = slots->take(address_key(peer.address()));
      return static_cast<bool>(slot);
    };
  }
  asio::steady_timer backoff(strand);
  std::uint64_t accepted = 0;
  for (;;) {
    if (listener->stopping) co_return asio::error::operation_aborted;
    auto [ec, socket] =
        co_await platform::accept_private(acceptor, asio::make_strand(acceptor.get_executor()), admit);
    if (listener->stopping || ec == asio::error::operation_aborted || !acceptor.is_open()) {
      co_return asio::error::operation_aborted;
    }
    // A flood never keeps the loop from the stop's cancel and other work on its strand.
    if (ec == asio::error::would_block || ++accepted % kAcceptsBeforeYield == 0) {
      co_await asio::post(strand, asio::use_awaitable);
      if (listener->stopping) co_return asio::error::operation_aborted;
      if (ec == asio::error::would_block) continue;
    }
    if (ec) {
      // A connection that failed while being accepted, or a passing lack of
      // resources: pause briefly so the loop cannot spin, then go on.
      slot = ConnectionSlot();
      backoff.expires_after(std::chrono::milliseconds(20));
      co_await backoff.async_wait(kTuple);
      continue;
    }
    boost::system::error_code ignored;
    // Small frames (results, broadcasts) go out at once instead of waiting
    // for the peer's delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ignored);
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_http_connection(router, std::move(socket), std::exchange(slot, {})),
                   [](std::exception_ptr) {});
  }
}

}  // namespace

asio::awaitable<boost::system::error_code> serve_lan_listener(tcp::acceptor acceptor,
                                                              std::shared_ptr<const LanRouter> router) {
  auto strand = asio::make_strand(acceptor.get_executor());
  co_return co_await asio::co_spawn(strand, accept_connections(std::move(acceptor), std::move(router)),
                                    asio::use_awaitable);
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
