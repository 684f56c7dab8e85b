#pragma once

#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace vorn::standin {

// The error object a method answers with.
struct RpcError {
  int code;
  std::string message;
};

// The codes the stand-in's own failures use, beside JSON-RPC's -32602.
inline constexpr int kNotFound = -32004;     // a name or a path the server does not hold
inline constexpr int kConflict = -32009;     // the name is taken
inline constexpr int kFetchFailed = -32010;  // a git source cannot be fetched

template <class T>
using RpcOutcome = Expected<T, RpcError>;

// "<Kind> not found: <name>", for a name the server does not hold.
inline Unexpected<RpcError> not_found(std::string_view kind, std::string_view name) {
  return unexpected(RpcError{kNotFound, std::string(kind) + " not found: " + std::string(name)});
}

}  // namespace vorn::standin
