#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/openrpc/transport/openrpc_error.hpp"

// The proxy's work on a browser call and the books server's answer; the
// route (rpc_route) forwards the one and replies with the other.
namespace vorn::ui {

// What the proxy makes of the browser's call: the request for the books
// server (its own id 1, since every call has a fresh connection; the members
// jsonrpc, method, params, id) and the browser's id as compact JSON.
struct BrowserCall {
  std::string request;
  std::string id;  // "null" when the call has none
};

// Nothing when the body is not JSON. `method` is "" unless it is a string,
// `params` an empty object when absent; what is not an object has neither.
std::optional<BrowserCall> read_call(std::string_view body);

// The replies, written piece by piece so the members stand in this order.
// `id` is compact JSON text.
inline constexpr std::string_view parse_error_reply =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
std::string backend_unavailable_reply(std::string_view id);
std::string server_error_reply(std::string_view id, std::int64_t code, std::string_view message,
                               const std::optional<openrpc::Json>& data);

// The reply for the books server's answer text: its result or its own error
// object under the browser's id; an answer that is not a JSON-RPC response
// is only "Backend unavailable".
std::string reply_for_answer(std::string_view id, std::string_view answer);

// The same, for an answer larger than one read: written in the answer's own
// buffer where its result's bytes are the reply's, and rewritten in the
// scan that finds its members where it was written with spaces.
std::string reply_for_answer(std::string_view id, std::string&& answer);

// The same for an outcome already read.
std::string compose_reply(std::string_view id, const openrpc::RpcResult<openrpc::Json>& outcome);

}  // namespace vorn::ui
