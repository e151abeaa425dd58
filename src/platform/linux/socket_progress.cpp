// Linux: TCP_INFO (tcpi_bytes_acked since Linux 4.1). The kernel's own header
// has the field; glibc's netinet/tcp.h does not, and the two do not mix.
#include "platform/socket_progress.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace vontre::platform {

std::optional<std::uint64_t> tcp_bytes_acknowledged(NativeSocket socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return std::nullopt;
  return info.tcpi_bytes_acked;
}

}  // namespace vontre::platform
