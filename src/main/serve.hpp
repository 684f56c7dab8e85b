#pragma once

#include "core/failure.hpp"
#include "core/net.hpp"
#include "core/runtime.hpp"
#include "main/cli.hpp"

namespace vorn::ui {

// The UI server: prepares and binds the UI socket, serves until SIGINT. A
// socket that cannot be had (bound by another panel, or the bind failed) is
// logged and is the failure.
task<Outcome> serve(cli::ServeArgs args, Runtime& runtime);

}  // namespace vorn::ui
