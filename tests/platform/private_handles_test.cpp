// Sockets and files that no child process inherits: the listening, accepted
// and datagram sockets of platform/private_socket.h and the files of
// open_private_file (close-on-exec on Linux, not inheritable on Windows).
#include "platform/private_socket.h"

#include <gtest/gtest.h>

#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "common/temp_dir.h"
#include "support/file_os.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#endif

namespace vontre::platform {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

#ifdef _WIN32
// A handle whose flags cannot be read counts as inherited, so an invalid handle fails the test
// instead of passing.
bool inherited(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) == 0 || (flags & HANDLE_FLAG_INHERIT) != 0;
}
// A socket here is a kernel handle, so the same flag check applies to it.
bool inherited(NativeSocket socket) { return inherited(reinterpret_cast<HANDLE>(socket)); }
// Goes from the C stream to its CRT descriptor, then to the OS handle behind it.
bool inherited(std::FILE* file) { return inherited(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))); }
#else
// On POSIX, a descriptor whose flags cannot be read, or that lacks FD_CLOEXEC, counts as
// inherited, since it would survive exec into a child.
bool inherited(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags < 0 || (flags & FD_CLOEXEC) == 0;
}
bool inherited(std::FILE* file) { return inherited(fileno(file)); }
#endif

// Covers each way the tested helpers create a handle: an opened acceptor, a socket accepted from
// it, a UDP socket, and files opened in three modes.
TEST(PrivateHandles, SocketsAndFilesAreNotInherited) {
  asio::io_context io;
  boost::system::error_code ec;
  tcp::acceptor acceptor(io);
  open_private(acceptor, tcp::v4(), ec);
  ASSERT_FALSE(ec) << ec.message();
  acceptor.bind({asio::ip::address_v4::loopback(), 0});
  acceptor.listen();
  EXPECT_FALSE(inherited(acceptor.native_handle()));

  tcp::socket client(io);
  // The synchronous connect can finish before run() because listen() already lets the kernel queue
  // the connection. The coroutine accepts it afterwards.
  client.connect(acceptor.local_endpoint());
  std::optional<tcp::socket> accepted;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto [accept_ec, socket] = co_await accept_private(acceptor, io.get_executor());
        EXPECT_FALSE(accept_ec) << accept_ec.message();
        accepted.emplace(std::move(socket));
      },
      asio::detached);
  // run() returns once the single accept coroutine ends, since nothing else is queued on the
  // context.
  io.run();
  ASSERT_TRUE(accepted && accepted->is_open());
  EXPECT_FALSE(inherited(accepted->native_handle()));

  udp::socket datagram(io);
  open_private(datagram, udp::v4(), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(inherited(datagram.native_handle()));

  testing_support::TempDir dir;
  // All modes open the same path. wb runs first and creates the file, so ab and rb find it.
  for (const char* mode : {"wb", "ab", "rb"}) {
    SCOPED_TRACE(mode);
    const UniqueFile file = open_private_file(dir / "file.bin", mode);
    ASSERT_TRUE(file);
    EXPECT_FALSE(inherited(file.get()));
  }
}

}  // namespace
}  // namespace vontre::platform
