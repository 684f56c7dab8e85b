#pragma once

#include <string>
#include <string_view>

#include "core/net.hpp"
#include "core/openrpc/transport/openrpc_error.hpp"

namespace vorn::openrpc {

// One HTTP/1.1 POST over a fresh connection to a Unix socket; the whole
// response body of a 2xx answer (at most `max_answer_bytes`), or the failure.
// No time limit is set: the caller bounds the wait by cancelling, which
// closes the connection at once. Both paths must outlive the awaited call.
task<RpcResult<std::string>> http_post(const std::string& socket_path, std::string_view request_path, std::string body);

}  // namespace vorn::openrpc
