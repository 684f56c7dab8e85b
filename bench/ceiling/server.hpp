#pragma once

#include <cstddef>
#include <string_view>

namespace vorn::bench {

// Serves the listener from detached threads, for the rest of the process:
// one accepts and hands the connections round-robin to the others, each with
// an epoll loop of its own, where every "\r\n\r\n" that arrives is answered
// with the fixed bytes. answer must outlive the threads.
void start_fixed_server(int listener, std::string_view answer, std::size_t threads);

}  // namespace vorn::bench
