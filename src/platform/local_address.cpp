// Local IPv4 address discovery through a UDP socket; Asio covers both systems.
#include "platform/local_address.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "platform/private_socket.h"

namespace vontre::platform {

std::optional<std::string> discover_local_ipv4_address() {
  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  ip::udp::socket socket(io);
  boost::system::error_code ec;
  open_private(socket, ip::udp::v4(), ec);
  if (!ec) socket.bind({ip::address_v4::any(), 0}, ec);
  // Any routable address serves: connecting a UDP socket sends nothing.
  if (!ec) socket.connect({ip::make_address_v4("8.8.8.8"), 80}, ec);
  const ip::udp::endpoint local = ec ? ip::udp::endpoint{} : socket.local_endpoint(ec);
  if (ec || !local.address().is_v4() || local.address().is_unspecified()) return std::nullopt;
  return local.address().to_string();
}

}  // namespace vontre::platform
