// Linux: SOCK_CLOEXEC at socket(2), and accept4(2) once the listening socket
// is readable (Asio's own open and accept set no close-on-exec flag at all).
#include "platform/private_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vontre::platform {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Wraps an errno value as a system-category error code.
boost::system::error_code errno_code(int error) { return {error, boost::system::system_category()}; }

// Creates the descriptor already close-on-exec and hands it to the Asio socket. If assign fails,
// the descriptor is still owned here and is closed.
template <class Socket, class Protocol>
void open_cloexec(Socket& socket, const Protocol& protocol, boost::system::error_code& ec) {
  const int fd = open_private_socket(protocol.family(), protocol.type(), protocol.protocol());
  if (fd < 0) {
    ec = errno_code(errno);
    return;
  }
  socket.assign(protocol, fd, ec);
  if (ec) ::close(fd);
}

}  // namespace

// socket(2) sets the flag itself, so no exec on another thread can inherit the descriptor between
// its creation and a later fcntl.
NativeSocket open_private_socket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

void open_private(tcp::acceptor& acceptor, const tcp& protocol, boost::system::error_code& ec) {
  open_cloexec(acceptor, protocol, ec);
  // accept4 below must not block when a waiting connection went away meanwhile.
  if (!ec) acceptor.non_blocking(true, ec);
}

void open_private(asio::ip::udp::socket& socket, const asio::ip::udp& protocol, boost::system::error_code& ec) {
  open_cloexec(socket, protocol, ec);
}

// Tries accept4 first, awaits readability only on EAGAIN, then retries. Peers rejected by admit
// are reset and skipped; after kRefusalsBeforeReturn of them, it returns would_block with an
// unopened socket so the caller regains control.
asio::awaitable<std::tuple<boost::system::error_code, tcp::socket>> accept_private(tcp::acceptor& acceptor,
                                                                                    asio::any_io_executor executor,
                                                                                    const AdmitPeer& admit) {
  tcp::socket socket(executor);
  int refused = 0;
  for (;;) {
    tcp::endpoint peer;
    // The endpoint's storage serves as the buffer; resize then records the address length the
    // kernel filled in.
    socklen_t length = static_cast<socklen_t>(peer.capacity());
    const int fd = ::accept4(acceptor.native_handle(), peer.data(), &length, SOCK_CLOEXEC);
    if (fd >= 0) {
      peer.resize(length);
      if (admit && !admit(peer)) {
        // Linger on with a zero timeout makes close abort the connection with a reset instead of
        // an orderly shutdown.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        if (++refused >= kRefusalsBeforeReturn) {
          co_return std::make_tuple(boost::system::error_code(asio::error::would_block), std::move(socket));
        }
        continue;
      }
      boost::system::error_code ec;
      socket.assign(peer.protocol(), fd, ec);
      // If assign fails, the descriptor is closed and the still-closed socket is returned with the
      // error.
      if (ec) ::close(fd);
      co_return std::make_tuple(ec, std::move(socket));
    }
    const int error = errno;
    // A connection that was reset before it was taken: the next one.
    if (error == EINTR || error == ECONNABORTED) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) co_return std::make_tuple(errno_code(error), std::move(socket));
    auto [ec] = co_await acceptor.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::make_tuple(ec, std::move(socket));
  }
}

}  // namespace vontre::platform
