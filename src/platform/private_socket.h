// Sockets that no child process inherits: close-on-exec on Linux, not
// inheritable on Windows. The flag is set as the socket is made wherever the
// system allows it, since other threads (the window's web engine among them)
// start processes at any moment, and a socket inherited meanwhile outlives the
// program in the child (a listening port that a restart cannot bind).
#pragma once

#include <cstdint>
#include <functional>
#include <tuple>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "platform/native_socket.h"

namespace vontre::platform {

// A new socket as socket(2) makes it; -1 (INVALID_SOCKET) with the system's
// error set on failure.
NativeSocket open_private_socket(int family, int type, int protocol);

// Opens the closed `acceptor` (non-blocking) or `socket` for `protocol`.
void open_private(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp& protocol,
                  boost::system::error_code& ec);
void open_private(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp& protocol,
                  boost::system::error_code& ec);

// Whether a connection from `peer` is taken. Called on the accepting thread.
using AdmitPeer = std::function<bool(const boost::asio::ip::tcp::endpoint& peer)>;

// Connections that `admit` refuses before accept_private answers would_block.
inline constexpr int kRefusalsBeforeReturn = 64;

// The next connection of an acceptor opened by open_private, as a socket on
// `executor`; or the error of the accept (operation_aborted when cancelled).
// Without `admit` every connection is taken. A connection it refuses is closed
// at once with a reset, before anything is made of it (on Linux nothing but
// the descriptor); after kRefusalsBeforeReturn of them in a row the answer is
// would_block with no socket, so that a flood of refusals cannot keep the
// caller from its other work.
boost::asio::awaitable<std::tuple<boost::system::error_code, boost::asio::ip::tcp::socket>> accept_private(
    boost::asio::ip::tcp::acceptor& acceptor, boost::asio::any_io_executor executor, const AdmitPeer& admit = {});

}  // namespace vontre::platform
