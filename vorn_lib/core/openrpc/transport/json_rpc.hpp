#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/expected.hpp"
#include "core/failure.hpp"
#include "core/json/json_text.hpp"
#include "core/openrpc/transport/openrpc_error.hpp"

namespace vorn::openrpc {

// Names of the members that occur more than once in one JSON object of a
// parsed text. The generic value keeps the last of them; records refuse them.
using RepeatedMembers = std::set<std::string, std::less<>>;

// The JSON text functions the records are read and written with.
using json::append_json;
using json::append_string_content;
using json::OrderedJson;
using json::parse_json;
using json::ParsedJson;
using json::RepeatedMember;
using json::write_json;
using json::write_json_lossy;

// The error object inside a response.
struct JsonRpcError {
  std::int64_t code = 0;
  std::string message;
  std::optional<Json> data;  // absent for a missing member or null
};

// A response as read from the wire.
struct JsonRpcResponse {
  std::string jsonrpc;
  std::optional<Json> result;  // absent for a missing member or null
  std::optional<JsonRpcError> error;
  std::uint64_t id = 0;
  // Repeated members of the `result` object, for records that refuse them.
  RepeatedMembers result_repeated;
};

// The request text, members in the order jsonrpc, method, params, id. It is
// written into `reused`'s memory, whatever that holds: a caller done with a
// large text hands it on, and a large request is written without growing.
RpcResult<std::string> encode_request(std::string_view method, const Json& params, std::uint64_t id,
                                      std::string reused = {});
RpcResult<std::string> encode_request(std::string_view method, const OrderedJson& params, std::uint64_t id,
                                      std::string reused = {});

// Reads a whole response text; on failure the JSON reader's error text.
Expected<JsonRpcResponse, Failure> parse_response(std::string_view text);

// How a `result` value becomes the caller's type R. A record type provides
//   static Expected<R, Failure> from_result(const Json& result, const RepeatedMembers& repeated);
// failing with the JSON reader's style of error text.
// The result is the reader's to take: the response it came from is gone
// once the call returns.
template <class R>
struct ResultReader {
  static Expected<R, Failure> read(Json& result, const RepeatedMembers& repeated) {
    return R::from_result(result, repeated);
  }
};

// The generic value takes any result unchanged, without a copy of its tree.
template <>
struct ResultReader<Json> {
  static Expected<Json, Failure> read(Json& result, const RepeatedMembers&) { return std::move(result); }
};

// Response text (known to be UTF-8) to a result of type R or an OpenRpcError.
template <class R>
RpcResult<R> decode_response(std::string_view text) {
  auto response = parse_response(text);
  if (!response)
    return unexpected(OpenRpcError::deserialization("Failed to parse response: " + response.error().message));
  if (response->error) {
    auto& error = *response->error;
    return unexpected(OpenRpcError::rpc(error.code, std::move(error.message), std::move(error.data)));
  }
  if (!response->result) {
    return unexpected(OpenRpcError::invalid_response("Response contains neither result nor error"));
  }
  auto value = ResultReader<R>::read(*response->result, response->result_repeated);
  if (!value)
    return unexpected(OpenRpcError::deserialization("Failed to deserialize result: " + value.error().message));
  return std::move(*value);
}

}  // namespace vorn::openrpc
