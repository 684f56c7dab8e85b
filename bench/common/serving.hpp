#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vorn::bench {

// Listens on socket_path, has start(listener) start the serving threads and
// ends the process at once on SIGINT or SIGTERM (the threads never return, so
// no destructor may run under them). Returns 1, with a message after "tool: ",
// when it cannot listen.
int serve_until_stopped(std::string_view tool, const std::string& socket_path,
                        const std::function<void(int listener)>& start);

// Accepts on listener for ever from a detached thread, handing the
// connections (non-blocking, close-on-exec) round-robin to adopt(worker, fd)
// for worker 0 .. workers-1.
void accept_round_robin(int listener, std::size_t workers, std::function<void(std::size_t, int)> adopt);

}  // namespace vorn::bench
