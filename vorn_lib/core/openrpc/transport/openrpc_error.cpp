/*
 * Builds the transport's error values and words them as one line of text. The factories store the
 * bare message, and the prefix naming the kind is added only in text(), so a message that already
 * carried it would show it twice.
 */
#include "core/openrpc/transport/openrpc_error.hpp"

#include "core/json/json_text.hpp"

namespace vorn::openrpc {

OpenRpcError OpenRpcError::connection(std::string message) { return {Kind::Connection, std::move(message)}; }

OpenRpcError OpenRpcError::serialization(std::string message) { return {Kind::Serialization, std::move(message)}; }

OpenRpcError OpenRpcError::deserialization(std::string message) { return {Kind::Deserialization, std::move(message)}; }

OpenRpcError OpenRpcError::transport(std::string message) { return {Kind::Transport, std::move(message)}; }

OpenRpcError OpenRpcError::invalid_response(std::string message) { return {Kind::InvalidResponse, std::move(message)}; }

OpenRpcError OpenRpcError::rpc(std::int64_t code, std::string message, std::optional<Json> data) {
  // The constructor takes only kind and message, so code and data are filled in here; errors of
  // the other kinds keep 0 and an empty optional.
  OpenRpcError error(Kind::Rpc, std::move(message));
  error.code_ = code;
  error.data_ = std::move(data);
  return error;
}

std::string OpenRpcError::text() const {
  switch (kind_) {
    case Kind::Connection: return "Connection error: " + message_;
    case Kind::Serialization: return "Serialization error: " + message_;
    case Kind::Deserialization: return "Deserialization error: " + message_;
    case Kind::Transport: return "Transport error: " + message_;
    case Kind::InvalidResponse: return "Invalid response: " + message_;
    // Leaves the switch because this text also needs the code and perhaps the data: code -32601
    // with message "m" and no data gives "RPC error -32601: m".
    case Kind::Rpc: break;
  }
  std::string text = "RPC error " + std::to_string(code_) + ": " + message_;
  // Replacing bad UTF-8 keeps the text form from throwing for data built in code.
  if (data_) text += " (data: " + json::write_json_lossy(*data_) + ")";
  return text;
}

}  // namespace vorn::openrpc
