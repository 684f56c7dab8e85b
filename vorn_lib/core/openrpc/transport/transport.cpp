#include "core/openrpc/transport/transport.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <chrono>

namespace vorn::openrpc {

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// A connected Unix stream socket's descriptor, or the connect's errno.
// A listener whose backlog is full makes a non-blocking connect(2) fail with
// EAGAIN instead of waiting, so that case is retried after a short, growing
// pause, as a blocking connect would wait. Plain system calls keep the
// reactor out of sockets that the probe closes at once.
net::awaitable<Expected<int, int>> connect_unix(const std::string& socket_path) {
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) co_return unexpected(ENAMETOOLONG);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  net::steady_timer pause(co_await net::this_coro::executor);
  auto delay = std::chrono::milliseconds(1);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) co_return unexpected(errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) co_return fd;
    int error = errno;
    ::close(fd);
    if (error != EAGAIN && error != EINTR) co_return unexpected(error);
    pause.expires_after(delay);
    auto [ec] = co_await pause.async_wait(use_tuple);
    if (ec) co_return unexpected(ECANCELED);
    delay = std::min(delay * 2, std::chrono::milliseconds(50));
  }
}

OpenRpcError connect_failure(const std::string& socket_path, int error) {
  auto text = make_error_code(static_cast<boost::system::errc::errc_t>(error)).message();
  return OpenRpcError::connection("Failed to connect to " + socket_path + ": " + text);
}

}  // namespace

net::awaitable<RpcResult<unix_stream::socket>> open_stream(const std::string& socket_path) {
  auto fd = co_await connect_unix(socket_path);
  if (!fd) co_return unexpected(connect_failure(socket_path, fd.error()));
  unix_stream::socket socket(co_await net::this_coro::executor);
  boost::system::error_code ec;
  socket.assign(unix_stream(), *fd, ec);
  if (ec) {
    ::close(*fd);
    co_return unexpected(OpenRpcError::connection("Failed to connect to " + socket_path + ": " + ec.message()));
  }
  co_return std::move(socket);
}

net::awaitable<RpcResult<std::shared_ptr<OpenRpcTransport>>> OpenRpcTransport::connect(std::string socket_path) {
  // Closed at once without a byte sent: the probe only shows that something listens.
  auto probe = co_await connect_unix(socket_path);
  if (!probe) co_return unexpected(connect_failure(socket_path, probe.error()));
  ::close(*probe);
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
