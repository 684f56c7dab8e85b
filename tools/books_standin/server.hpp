#pragma once

#include "core/failure.hpp"
#include "methods.hpp"
#include "options.hpp"

namespace vorn::standin {

// Listens on the options' socket, prints the "listening" line and serves until
// SIGINT or SIGTERM. Fails only when the socket cannot be set up.
Outcome serve(const Options& options, Backend& backend);

}  // namespace vorn::standin
