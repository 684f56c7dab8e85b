/*
 * Holds the main thread from listening to the stop signal while the caller's threads serve, and
 * offers a detached accepting thread that deals connections out in turn.
 */
#include "common/serving.hpp"

#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "common/unix_socket.hpp"

namespace vorn::bench {

int serve_until_stopped(std::string_view tool, const std::string& socket_path,
                        const std::function<void(int listener)>& start) {
  auto listener = listen_unix(socket_path);
  if (!listener) {
    std::cerr << tool << ": " << listener.error().message << '\n';
    return 1;
  }
  // Blocked before the threads start, so that only sigwait sees the stop.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // listener stays in scope until the process exits, so the threads can go on using the bare
  // descriptor.
  start(listener->get());
  int signal = 0;
  sigwait(&stop, &signal);
  std::_Exit(0);
}

void accept_round_robin(int listener, std::size_t workers, std::function<void(std::size_t, int)> adopt) {
  // Makes accept4 sleep until a connection comes; on a non-blocking listener the retry loop below
  // would spin.
  set_nonblocking(listener, false);
  std::thread([listener, workers, adopt = std::move(adopt)] {
    // The turn passes on only after a successful accept; workers must be at least 1 for the
    // modulo.
    for (std::size_t next = 0;; next = (next + 1) % workers) {
      int fd = -1;
      while ((fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) < 0) {
      }
      adopt(next, fd);
    }
  }).detach();
}

}  // namespace vorn::bench
