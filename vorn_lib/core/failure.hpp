#pragma once

#include <string>

#include "core/expected.hpp"

namespace vorn {

// A command's failure: the outermost, human-readable message. Each layer puts
// its own words in front of the text of the failure below it.
struct Failure {
  std::string message;
};

using Outcome = Expected<void, Failure>;

inline Unexpected<Failure> fail(std::string message) { return {Failure{std::move(message)}}; }

}  // namespace vorn
