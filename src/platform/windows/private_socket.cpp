// Windows: WSA_FLAG_NO_HANDLE_INHERIT where the program makes the socket; an
// accepted socket (made by Asio for AcceptEx) loses its inherit flag at once.
// Only a process created with handle inheritance could take one meanwhile, and
// the program's own children get an explicit list of handles.
#include "platform/private_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vontre::platform {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

template <class Socket, class Protocol>
void open_not_inheritable(Socket& socket, const Protocol& protocol, boost::system::error_code& ec) {
  const SOCKET handle = open_private_socket(protocol.family(), protocol.type(), protocol.protocol());
  if (handle == INVALID_SOCKET) {
    ec.assign(::WSAGetLastError(), boost::system::system_category());
    return;
  }
  socket.assign(protocol, handle, ec);
  if (ec) ::closesocket(handle);
}

}  // namespace

NativeSocket open_private_socket(int family, int type, int protocol) {
  return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

void open_private(tcp::acceptor& acceptor, const tcp& protocol, boost::system::error_code& ec) {
  open_not_inheritable(acceptor, protocol, ec);
}

void open_private(asio::ip::udp::socket& socket, const asio::ip::udp& protocol, boost::system::error_code& ec) {
  open_not_inheritable(socket, protocol, ec);
}

asio::awaitable<std::tuple<boost::system::error_code, tcp::socket>> accept_private(tcp::acceptor& acceptor,
                                                                                    asio::any_io_executor executor,
                                                                                    const AdmitPeer& admit) {
  for (int refused = 0;;) {
    auto [ec, socket] = co_await acceptor.async_accept(executor, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::make_tuple(ec, std::move(socket));
    const SOCKET handle = socket.native_handle();
    ::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    boost::system::error_code peer_ec;
    const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    if (!admit || (!peer_ec && admit(peer))) co_return std::make_tuple(ec, std::move(socket));
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    if (++refused >= kRefusalsBeforeReturn) {
      co_return std::make_tuple(boost::system::error_code(asio::error::would_block), tcp::socket(executor));
    }
  }
}

}  // namespace vontre::platform
