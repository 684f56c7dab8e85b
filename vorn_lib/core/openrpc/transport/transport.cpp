#include "core/openrpc/transport/transport.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <tuple>

namespace vorn::openrpc {

net::awaitable<RpcResult<unix_stream::socket>> open_stream(const std::string& socket_path) {
  unix_stream::socket socket(co_await net::this_coro::executor);
  boost::system::error_code ec;
  // The endpoint would throw for a path that does not fit sun_path.
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
    ec = make_error_code(boost::system::errc::filename_too_long);
  } else {
    std::tie(ec) = co_await socket.async_connect(unix_stream::endpoint(socket_path), net::as_tuple(net::use_awaitable));
  }
  if (ec) co_return unexpected(OpenRpcError::connection("Failed to connect to " + socket_path + ": " + ec.message()));
  co_return std::move(socket);
}

namespace {

// The probe as plain system calls: a Unix socket's listener takes the
// connection at once or not at all, and a socket that is closed straight away
// needs no place in the reactor. The result is the connect's errno (0 when
// something listens), or nothing when the listener's backlog is full and the
// wait has to go through the reactor.
std::optional<int> probe_now(const std::string& socket_path) {
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int error = result == 0 ? 0 : errno;
  ::close(fd);
  if (error == EAGAIN || error == EINPROGRESS || error == EINTR) return std::nullopt;
  return error;
}

}  // namespace

net::awaitable<RpcResult<std::shared_ptr<OpenRpcTransport>>> OpenRpcTransport::connect(std::string socket_path) {
  // Closed at once without a byte sent: the probe only shows that something listens.
  if (auto error = probe_now(socket_path)) {
    if (*error != 0) {
      auto text = make_error_code(static_cast<boost::system::errc::errc_t>(*error)).message();
      co_return unexpected(OpenRpcError::connection("Failed to connect to " + socket_path + ": " + text));
    }
  } else {
    auto probe = co_await open_stream(socket_path);
    if (!probe) co_return unexpected(std::move(probe.error()));
  }
  co_return std::make_shared<OpenRpcTransport>(std::move(socket_path));
}

template <class Params>
net::awaitable<RpcResult<std::string>> OpenRpcTransport::exchange(std::string_view method, const Params& params) {
  // Taken first, so that a call failing later still uses up its id.
  std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  auto request = encode_request(method, params, id);
  if (!request) co_return unexpected(std::move(request.error()));
  auto body = co_await http_post(socket_path_, request_path_, std::move(*request));
  if (!body) co_return std::move(body);
  if (auto fault = utf8_error(*body)) {
    co_return unexpected(OpenRpcError::deserialization("Response is not valid UTF-8: " + *fault));
  }
  co_return std::move(body);
}

template net::awaitable<RpcResult<std::string>> OpenRpcTransport::exchange(std::string_view, const Json&);
template net::awaitable<RpcResult<std::string>> OpenRpcTransport::exchange(std::string_view, const OrderedJson&);

}  // namespace vorn::openrpc
