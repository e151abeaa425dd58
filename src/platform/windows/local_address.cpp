// Local IPv4 address discovery on Windows (Winsock).
#include "platform/local_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace vontre::platform {

// Winsock must be started before any socket call, and is cleaned up on every path once startup
// succeeded. None is returned when startup, any socket step or the conversion to text fails.
std::optional<std::string> discover_local_ipv4_address() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return std::nullopt;
  std::optional<std::string> address;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s != INVALID_SOCKET) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    inet_pton(AF_INET, "8.8.8.8", &remote.sin_addr);  // any routable address: nothing is sent
    sockaddr_in local{};
    int length = sizeof local;
    if (bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET &&
        local.sin_addr.s_addr != htonl(INADDR_ANY)) {
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) address = text;
    }
    closesocket(s);
  }
  WSACleanup();
  return address;
}

}  // namespace vontre::platform
