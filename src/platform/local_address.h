// The local IPv4 address of the interface that routes to the internet.
#pragma once

#include <optional>
#include <string>

namespace vontre::platform {

// Connects a UDP socket (bound to 0.0.0.0:0) to a public address at port 80 —
// which sends nothing — and reads its local address. Returns it in dotted form, or
// none when any step fails or the address is 0.0.0.0. A loopback address (127.x)
// is returned as it is; whether it makes a LAN URL is the caller's rule.
std::optional<std::string> discover_local_ipv4_address();

}  // namespace vontre::platform
