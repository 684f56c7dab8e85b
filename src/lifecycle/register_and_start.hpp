#pragma once

#include "core/failure.hpp"
#include "core/net.hpp"
#include "lifecycle/lifecycle.hpp"

namespace vorn::lifecycle {

// The first part of `start` and `run`: register the program's definition,
// start it on the same client and say so.
task<Outcome> register_and_start(const LifecycleSettings& settings);

}  // namespace vorn::lifecycle
