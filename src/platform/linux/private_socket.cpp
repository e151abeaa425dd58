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

boost::system::error_code errno_code(int error) { return {error, boost::system::system_category()}; }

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

asio::awaitable<std::tuple<boost::system::error_code, tcp::socket>> accept_private(tcp::acceptor& acceptor,
                                                                                    asio::any_io_executor executor) {
  tcp::socket socket(executor);
  for (;;) {
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      boost::system::error_code ec;
      const tcp::endpoint local = acceptor.local_endpoint(ec);
      if (!ec) socket.assign(local.protocol(), fd, ec);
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
