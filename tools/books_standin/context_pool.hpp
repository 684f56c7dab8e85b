#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "core/net.hpp"

namespace vorn::standin {

// One io_context per worker thread. A connection stays on the context it was
// accepted into, so threads share no queue and a reply never changes thread.
class ContextPool {
 public:
  explicit ContextPool(std::size_t size);
  ~ContextPool();
  ContextPool(const ContextPool&) = delete;
  ContextPool& operator=(const ContextPool&) = delete;

  net::io_context& first() { return *contexts_.front(); }
  // The context for the next connection, round-robin; for the accept loop only.
  net::io_context& next();

  // Runs the first context on the calling thread and every other one on a
  // thread of its own; returns when stop() has been called and all have ended.
  void run();
  void stop();

 private:
  using WorkGuard = net::executor_work_guard<net::io_context::executor_type>;

  std::vector<std::unique_ptr<net::io_context>> contexts_;
  std::vector<WorkGuard> guards_;
  std::vector<std::thread> threads_;
  std::size_t next_ = 0;
};

}  // namespace vorn::standin
