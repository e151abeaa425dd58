// The LAN server's port (VONTRE_PORT) and the URLs start-up shows: the local
// one and, when the outgoing interface has a usable address, the LAN one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace vontre {

inline constexpr std::uint16_t kDefaultLanPort = 3875;

// Decimal 1..65535, optionally after one "+", nothing else (leading zeros are
// fine); anything else, or no value, gives 3875.
std::uint16_t parse_lan_port(std::optional<std::string_view> value);
// The rule applied to the environment variable VONTRE_PORT.
std::uint16_t read_lan_port_from_env();

struct ServerUrls {
  std::string local_url;
  std::optional<std::string> network_url;
};

// "http://127.0.0.1:{port}".
std::string local_server_url(std::uint16_t port);
// The LAN URL for the outgoing interface's address: none for loopback and for
// the unspecified address (0.0.0.0, ::); IPv6 in brackets, without a zone.
std::optional<std::string> network_url_for_address(const boost::asio::ip::address& address, std::uint16_t port);
// The local URL and the LAN URL of the interface that routes to the internet.
ServerUrls discover_server_urls(std::uint16_t port);

}  // namespace vontre
