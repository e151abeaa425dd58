/*
 * Parses the port from the environment and formats the local and LAN URLs for it;
 * discover_server_urls joins the platform's outgoing IPv4 address to network_url_for_address and
 * leaves network_url empty whenever discovery or address parsing fails.
 */
#include "app/server_urls.h"

#include <cstdlib>

#include "platform/local_address.h"
#include "support/text.h"

namespace vontre {

std::uint16_t parse_lan_port(std::optional<std::string_view> value) {
  if (!value) return kDefaultLanPort;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return kDefaultLanPort;
  std::uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultLanPort;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after every digit so the uint32 never overflows: "65536" passes 65535 at its last
    // digit and gives 3875, while "0080" gives 80.
    if (port > 65535) return kDefaultLanPort;
  }
  // "0" and "000" parse cleanly but are not a usable port, so they also give the default.
  return port == 0 ? kDefaultLanPort : static_cast<std::uint16_t>(port);
}

std::uint16_t read_lan_port_from_env() {
  const char* raw = std::getenv("VONTRE_PORT");
  // A value that is not valid UTF-8 is never parsed and gives the default.
  if (raw == nullptr || !is_valid_utf8(raw)) return kDefaultLanPort;
  return parse_lan_port(std::string_view(raw));
}

std::string local_server_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

std::optional<std::string> network_url_for_address(const boost::asio::ip::address& address, std::uint16_t port) {
  if (address.is_loopback() || address.is_unspecified()) return std::nullopt;
  std::string url = "http://";
  if (address.is_v4()) {
    url += address.to_v4().to_string();
  } else {
    boost::asio::ip::address_v6 v6 = address.to_v6();
    // A zero scope id keeps the "%zone" suffix out of to_string, so the host in brackets carries
    // no zone.
    v6.scope_id(0);
    url += '[';
    url += v6.to_string();
    url += ']';
  }
  url += ':';
  url += std::to_string(port);
  return url;
}

ServerUrls discover_server_urls(std::uint16_t port) {
  ServerUrls urls{local_server_url(port), std::nullopt};
  if (auto found = platform::discover_local_ipv4_address()) {
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(*found, ec);
    if (!ec) urls.network_url = network_url_for_address(address, port);
  }
  return urls;
}

}  // namespace vontre
