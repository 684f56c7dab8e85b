#include "core/openrpc/transport/transport.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "core/openrpc/transport/http_post.hpp"
#include "core/openrpc/transport/unix_connect.hpp"
#include "core/utf8.hpp"

namespace vorn::openrpc {

OpenRpcError thrown(const std::exception& error) {
  std::string line = std::string("OpenRPC transport: connection error: ") + error.what() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return OpenRpcError::transport(std::string("Request failed: ") + error.what());
}

namespace {

// Plain system calls and closed at once without a byte sent: the probe only
// shows that something listens, and the reactor never hears of it.
int probe_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

}  // namespace

std::optional<RpcResult<void>> probe_at_once(const std::string& socket_path) {
  int fd = probe_socket();
  if (fd < 0) return unexpected(connect_failure(socket_path, errno));
  auto connected = connect_at_once(fd, socket_path);
  ::close(fd);
  return connected;
}

task<RpcResult<void>> probe(const std::string& socket_path) {
  int fd = probe_socket();
  if (fd < 0) co_return unexpected(connect_failure(socket_path, errno));
  auto connected = co_await connect_unix(fd, socket_path);
  ::close(fd);
  co_return connected;
}

task<RpcResult<std::shared_ptr<OpenRpcTransport>>> OpenRpcTransport::connect(std::string socket_path) {
  auto probed = probe_at_once(socket_path);
  if (!probed) probed = co_await probe(socket_path);
  if (!*probed) co_return unexpected(std::move(*probed).error());
  co_return std::make_shared<OpenRpcTransport>(std::move(socket_path));
}

template <class Params>
task<RpcResult<std::string>> OpenRpcTransport::exchange(std::string_view method, const Params& params,
                                                        std::string reused) {
  // Taken first, so that a call failing later still uses up its id. Nothing
  // thrown below leaves it: the call fails instead, as a broken one does.
  std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  try {
    auto request = encode_request(method, params, id, std::move(reused));
    if (!request) co_return unexpected(std::move(request.error()));
    auto body = co_await http_post(socket_path_, request_path_, std::move(*request));
    if (!body) co_return std::move(body);
    if (auto valid = check_utf8(*body); !valid) {
      co_return unexpected(OpenRpcError::deserialization("Response is not valid UTF-8: " + valid.error().message));
    }
    co_return std::move(body);
  } catch (const std::exception& error) {
    co_return unexpected(thrown(error));
  }
}

template task<RpcResult<std::string>> OpenRpcTransport::exchange(std::string_view, const Json&, std::string);
template task<RpcResult<std::string>> OpenRpcTransport::exchange(std::string_view, const OrderedJson&, std::string);

}  // namespace vorn::openrpc
