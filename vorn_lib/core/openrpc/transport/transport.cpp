/*
 * Carries a JSON-RPC call from parameters to checked response text, where the first failing step
 * ends the call and returns its error as a value. connect hands out a transport only after a probe
 * succeeds; exchange then numbers, encodes and posts each request, and call decodes the body it
 * returns.
 */
#include "core/openrpc/transport/transport.hpp"

#include <exception>

#include "core/openrpc/transport/upstream.hpp"
#include "core/utf8.hpp"

namespace vorn::openrpc {

namespace {

// The request text; a failure to write it, thrown or not, as a value.
template <class Params>
RpcResult<std::string> encoded(std::string_view method, const Params& params, std::uint64_t id, std::string reused) {
  try {
    return encode_request(method, params, id, std::move(reused));
  } catch (const std::exception& error) {
    return unexpected(thrown(error));
  }
}

}  // namespace

task<RpcResult<std::shared_ptr<OpenRpcTransport>>> OpenRpcTransport::connect(std::string socket_path) {
  auto probed = co_await probe(socket_path);
  if (!probed) co_return unexpected(std::move(probed).error());
  // The probe borrows socket_path by reference, so the string is moved only once it has finished.
  co_return std::make_shared<OpenRpcTransport>(std::move(socket_path));
}

template <class Params>
task<RpcResult<std::string>> OpenRpcTransport::exchange(std::string_view method, const Params& params,
                                                        std::string reused) {
  // Taken first, so that a call failing later still uses up its id.
  std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  auto request = encoded(method, params, id, std::move(reused));
  if (!request) co_return unexpected(std::move(request).error());
  // Both paths are borrowed from this object, so the transport must outlive the awaited post.
  auto body = co_await http_post(socket_path_, request_path_, std::move(*request));
  if (!body) co_return std::move(body);
  if (auto valid = check_utf8(*body); !valid) {
    co_return unexpected(OpenRpcError::deserialization("Response is not valid UTF-8: " + valid.error().message));
  }
  co_return std::move(body);
}

// The template's body is visible only here, so call links only with the Params types instantiated
// below.
template task<RpcResult<std::string>> OpenRpcTransport::exchange(std::string_view, const Json&, std::string);
template task<RpcResult<std::string>> OpenRpcTransport::exchange(std::string_view, const OrderedJson&, std::string);

}  // namespace vorn::openrpc
