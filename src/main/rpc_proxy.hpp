#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/net.hpp"
#include "core/openrpc/transport/openrpc_error.hpp"
#include "main/ui_server_state.hpp"

namespace vorn::ui {

// The handler behind POST /rpc: forwards one browser call to the books server
// and composes the JSON-RPC reply under the browser's id. The reply always
// goes out with status 200 and `Content-Type: application/json`.
net::awaitable<std::string> rpc_proxy(std::string body, const UiServerState& state);

// What the proxy takes from the browser's request value.
struct BrowserCall {
  std::string method;           // "" unless `method` is a string
  std::string id;               // the `id` member as compact JSON, or "null"
  const openrpc::Json* params;  // into the request value, or a shared empty object
};

BrowserCall read_call(const openrpc::Json& request);

// The replies, written piece by piece so the members stand in this order.
// `id` is compact JSON text.
inline constexpr std::string_view parse_error_reply =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
std::string backend_unavailable_reply(std::string_view id);
std::string result_reply(std::string_view id, const openrpc::Json& result);
std::string server_error_reply(std::string_view id, std::int64_t code, std::string_view message,
                               const std::optional<openrpc::Json>& data);

// The reply for the outcome of the forwarded call: the books server's result
// or its own error object; any other failure is only "Backend unavailable".
std::string compose_reply(std::string_view id, const openrpc::RpcResult<openrpc::Json>& outcome);

}  // namespace vorn::ui
