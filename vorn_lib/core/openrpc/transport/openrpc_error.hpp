/*
 * Carries a failed call as a value, so that callers branch on its kind instead of catching
 * exceptions. New errors come from the static factories, since the constructor is private, and the
 * accessors only read them. RpcResult pairs this error with whatever a call yields on success.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/expected.hpp"

namespace vorn::openrpc {

using Json = nlohmann::json;

// The error value of every outgoing call.
class OpenRpcError {
 public:
  enum class Kind { Connection, Serialization, Deserialization, Transport, Rpc, InvalidResponse };

  static OpenRpcError connection(std::string message);
  static OpenRpcError serialization(std::string message);
  static OpenRpcError deserialization(std::string message);
  static OpenRpcError transport(std::string message);
  static OpenRpcError invalid_response(std::string message);
  static OpenRpcError rpc(std::int64_t code, std::string message, std::optional<Json> data);

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  // Only meaningful for Kind::Rpc.
  std::int64_t code() const noexcept { return code_; }
  // Empty for kinds other than Rpc, and for an Rpc error built without data, so test it before
  // use.
  const std::optional<Json>& data() const noexcept { return data_; }

  // "Connection error: ...", "RPC error -32601: m (data: {...})", ...
  std::string text() const;

 private:
  OpenRpcError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  std::int64_t code_ = 0;
  std::optional<Json> data_;
};

// With T = void, success carries no value and only the error is of interest, as for a connect.
template <class T>
using RpcResult = Expected<T, OpenRpcError>;

}  // namespace vorn::openrpc
