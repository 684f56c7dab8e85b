#pragma once

#include <cstddef>
#include <string>

namespace vorn::bench {

// Serves the listener from detached threads for the rest of the process: one
// accepts and hands the connections round-robin to `threads` epoll loops.
// Each POST /rpc goes to the Unix socket at upstream as the panel sends it: a
// probe connection closed at once without a byte, then a fresh connection
// for the call, closed once its answer is read.
void start_floor_proxy(int listener, const std::string& upstream, std::size_t threads);

}  // namespace vorn::bench
