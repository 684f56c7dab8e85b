#pragma once

#include <string>
#include <string_view>

#include "methods.hpp"

namespace vorn::standin {

// Answers one JSON-RPC 2.0 request body: `out` is replaced by the reply text,
// always an object with the request's id (null when it cannot be read).
void answer_rpc(std::string_view body, Backend& backend, std::string& out);

}  // namespace vorn::standin
