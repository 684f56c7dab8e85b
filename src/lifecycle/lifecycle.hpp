#pragma once

#include <cstdint>
#include <string>

#include "core/failure.hpp"
#include "core/net.hpp"

namespace vorn::lifecycle {

// What the dispatcher hands to every life-cycle command.
struct LifecycleSettings {
  std::string service_name;     // "vorn_books_ui"
  std::string executable_path;  // the running executable, or "unknown"
};

task<Outcome> run(LifecycleSettings settings);
task<Outcome> start(LifecycleSettings settings);
task<Outcome> stop(LifecycleSettings settings);
task<Outcome> status(LifecycleSettings settings);
task<Outcome> logs(LifecycleSettings settings, std::int64_t lines);

}  // namespace vorn::lifecycle
