// The stream below a WebSocket connection: the connection's TCP stream, whose
// reads begin with the bytes that came in after the upgrade request (a client
// may send its first frames in the same write), and whose writes are reported
// to the connection's SocketWatch part by part, at most 64 KiB each, so that a
// write that moves is told from one that is stuck (the pongs and close frames
// the WebSocket layer writes by itself included).
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include <boost/asio/associator.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "server/socket_watch.h"

namespace vontre {

class WsTransport {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;
  using next_layer_type = boost::beast::tcp_stream;
  // The most one write hands the system at once.
  static constexpr std::size_t kWritePart = 64 * 1024;

  // `early` holds what was read past the upgrade request (its memory is kept
  // only while it holds bytes).
  explicit WsTransport(boost::beast::tcp_stream stream, boost::beast::flat_buffer early = {})
      : stream_(std::move(stream)) {
    if (early.size() > 0) early_ = std::move(early);
  }

  executor_type get_executor() noexcept { return stream_.get_executor(); }
  next_layer_type& next_layer() noexcept { return stream_; }
  const next_layer_type& next_layer() const noexcept { return stream_; }

  // Every write from now on is reported to `writes`.
  void report_writes(SocketWatch::Writes writes) { writes_.emplace(std::move(writes)); }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& into) {
          if (early_.size() > 0) {
            const std::size_t n = boost::asio::buffer_copy(into, early_.data());
            early_.consume(n);
            if (early_.size() == 0) early_ = boost::beast::flat_buffer();
            boost::asio::post(stream_.get_executor(),
                              boost::beast::bind_front_handler(std::move(handler), boost::beast::error_code{}, n));
            return;
          }
          stream_.async_read_some(into, std::move(handler));
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& from) {
          if (writes_) writes_->starts();
          stream_.async_write_some(boost::beast::buffers_prefix(kWritePart, from),
                                   WriteDone<decltype(handler)>{this, std::move(handler)});
        },
        token, buffers);
  }

  // Completes a write part: reports it, then calls the caller's handler (whose
  // executor, allocator and cancellation slot it carries).
  template <class Handler>
  struct WriteDone {
    WsTransport* transport;
    Handler handler;
    void operator()(boost::beast::error_code ec, std::size_t n) {
      if (transport->writes_) transport->writes_->ends(n);
      std::move(handler)(ec, n);
    }
  };

 private:
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer early_;
  std::optional<SocketWatch::Writes> writes_;
};

// The WebSocket layer's closing of the stream: that of the TCP stream.
inline void teardown(boost::beast::role_type role, WsTransport& transport, boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, transport.next_layer(), ec);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, WsTransport& transport, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, transport.next_layer(), std::forward<Handler>(handler));
}

}  // namespace vontre

template <template <typename, typename> class Associator, typename Handler, typename DefaultCandidate>
struct boost::asio::associator<Associator, vontre::WsTransport::WriteDone<Handler>, DefaultCandidate>
    : Associator<Handler, DefaultCandidate> {
  static typename Associator<Handler, DefaultCandidate>::type get(
      const vontre::WsTransport::WriteDone<Handler>& h) noexcept {
    return Associator<Handler, DefaultCandidate>::get(h.handler);
  }
  static auto get(const vontre::WsTransport::WriteDone<Handler>& h, const DefaultCandidate& c) noexcept
      -> decltype(Associator<Handler, DefaultCandidate>::get(h.handler, c)) {
    return Associator<Handler, DefaultCandidate>::get(h.handler, c);
  }
};
