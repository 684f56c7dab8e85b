#pragma once

#include <cstddef>
#include <string_view>

namespace vorn::bench {

// Serves the listener from detached threads, for the rest of the process:
// `threads` epoll loops, where every "\r\n\r\n" that arrives is answered
// with the fixed bytes. One more thread accepts and hands the connections
// round-robin to the loops, as the panel does; with accept_in_workers each
// loop accepts for itself instead, so that a server taking a connection or two
// per request is not held to one thread's accepts. answer must outlive the threads.
void start_fixed_server(int listener, std::string_view answer, std::size_t threads, bool accept_in_workers);

}  // namespace vorn::bench
