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

net::awaitable<Outcome> run(LifecycleSettings settings);
net::awaitable<Outcome> start(LifecycleSettings settings);
net::awaitable<Outcome> stop(LifecycleSettings settings);
net::awaitable<Outcome> status(LifecycleSettings settings);
net::awaitable<Outcome> logs(LifecycleSettings settings, std::int64_t lines);

}  // namespace vorn::lifecycle
