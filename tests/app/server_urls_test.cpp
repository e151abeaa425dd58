// The port rule, the LAN URL rule and the URL line.
#include "app/server_urls.h"

#include <gtest/gtest.h>

#include "common/env.h"

#include <cstdlib>

#include "app/setup.h"

namespace vontre {
namespace {

// Cases show parse_lan_port's accepted input: decimal digits with at most one leading plus, valued
// 1 to 65535, leading zeros allowed ("0080" gives 80). Unset, empty, spaced, signed, hex, zero or
// overflowing text falls back to 3875.
TEST(PortRule, Table) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint16_t port;
  };
  const Case cases[] = {
      {std::nullopt, 3875}, {"8080", 8080}, {"+8080", 8080}, {"0080", 80},   {"65535", 65535}, {"1", 1},
      {"65536", 3875},      {"0", 3875},    {"-1", 3875},    {"80a", 3875},  {"+", 3875},      {"", 3875},
      {" 8080", 3875},      {"8080 ", 3875}, {"++80", 3875}, {"99999999999999999999", 3875}, {"0x50", 3875},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_lan_port(c.value), c.port) << (c.value ? *c.value : "(unset)");
}

TEST(PortRule, ReadsTheEnvironment) {
  testing_support::set_env("VONTRE_PORT", "+0443");
  EXPECT_EQ(read_lan_port_from_env(), 443);
  // The literal is split so that the escape ends at FF; written as one literal, "\xFF80" would be
  // read as a single hex escape.
  testing_support::set_env("VONTRE_PORT", "\xFF" "80");
  EXPECT_EQ(read_lan_port_from_env(), 3875);
  // An unset variable behaves like the unset case above.
  testing_support::unset_env("VONTRE_PORT");
  EXPECT_EQ(read_lan_port_from_env(), 3875);
}

// Loopback and unspecified addresses of either family give no LAN URL. IPv6 addresses are
// bracketed, and a zone suffix such as "%1" is dropped.
TEST(ServerUrls, LanUrlForTheOutgoingAddress) {
  struct Case {
    const char* address;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"192.168.1.20", "http://192.168.1.20:3875"},
      {"10.0.0.7", "http://10.0.0.7:3875"},
      {"127.0.0.1", std::nullopt},
      {"127.5.6.7", std::nullopt},
      {"0.0.0.0", std::nullopt},
      {"::1", std::nullopt},
      {"::", std::nullopt},
      {"fe80::1", "http://[fe80::1]:3875"},
      {"fe80::1%1", "http://[fe80::1]:3875"},
      {"2001:db8::5", "http://[2001:db8::5]:3875"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(network_url_for_address(boost::asio::ip::make_address(c.address), 3875), c.url) << c.address;
  EXPECT_EQ(discover_server_urls(8080).local_url, "http://127.0.0.1:8080");
}

// With a LAN URL the line says "URLs" and lists both; without one it says "URL".
TEST(ServerUrls, TheLineSetupPrints) {
  EXPECT_EQ(server_urls_line("http://127.0.0.1:3875", std::string("http://192.168.1.20:3875")),
            "vontre LAN server URLs: http://127.0.0.1:3875 (local), http://192.168.1.20:3875 (LAN)");
  EXPECT_EQ(server_urls_line("http://127.0.0.1:3875", std::nullopt), "vontre LAN server URL: http://127.0.0.1:3875 (local)");
}

}  // namespace
}  // namespace vontre
