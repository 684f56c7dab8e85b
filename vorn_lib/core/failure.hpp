#pragma once

#include <string>
#include <system_error>

#include "core/expected.hpp"

namespace vorn {

// A failure of our own code: the outermost, human-readable message, each layer
// putting its own words in front of the text of the failure below it, and the
// system error underneath when there is one, so a caller can still tell, say,
// EAGAIN from ENOENT without reading the text.
struct Failure {
  std::string message;
  std::error_code cause{};
};

using Outcome = Expected<void, Failure>;

inline Unexpected<Failure> fail(std::string message) { return {Failure{std::move(message)}}; }

// "<context>: <the system's words>" for the errno of a failed system call,
// keeping the errno as the cause.
inline Unexpected<Failure> fail_errno(std::string context, int error) {
  std::error_code cause(error, std::generic_category());
  context += ": ";
  context += cause.message();
  return {Failure{std::move(context), cause}};
}

}  // namespace vorn
