#pragma once

#include "core/net.hpp"
#include "core/runtime.hpp"
#include "main/cli.hpp"

namespace vorn::ui {

// The UI server: prepares and binds the UI socket, serves until SIGINT.
net::awaitable<void> serve(cli::ServeArgs args, Runtime& runtime);

}  // namespace vorn::ui
