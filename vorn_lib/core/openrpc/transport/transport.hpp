#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/net.hpp"
#include "core/openrpc/transport/json_rpc.hpp"

namespace vorn::openrpc {

// A JSON-RPC client bound to one Unix socket. Every call opens its own
// connection; nothing is pooled or retried. Shared by reference: `next_id`
// is the only mutable member and advances atomically.
class OpenRpcTransport {
 public:
  // Probes the socket (a connection opened and closed without sending anything).
  static task<RpcResult<std::shared_ptr<OpenRpcTransport>>> connect(std::string socket_path);

  // Params: a Json, or an OrderedJson where member order matters. The
  // request is written into `reused`'s memory (see encode_request).
  template <class R = Json, class Params = Json>
  task<RpcResult<R>> call(std::string_view method, const Params& params, std::string reused = {}) {
    auto body = co_await exchange(method, params, std::move(reused));
    if (!body) co_return unexpected(std::move(body.error()));
    co_return decode_response<R>(*body);
  }

  const std::string& socket_path() const noexcept { return socket_path_; }
  const std::string& request_path() const noexcept { return request_path_; }

  explicit OpenRpcTransport(std::string socket_path) : socket_path_(std::move(socket_path)) {}

 private:
  // Takes the id, encodes, posts and checks the body for UTF-8.
  template <class Params>
  task<RpcResult<std::string>> exchange(std::string_view method, const Params& params, std::string reused);

  std::string socket_path_;
  std::string request_path_ = "/rpc";
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace vorn::openrpc
