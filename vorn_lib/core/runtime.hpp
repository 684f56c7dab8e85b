#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "core/failure.hpp"
#include "core/net.hpp"
#include "core/processors.hpp"

namespace vorn {

// The process's one asynchronous runtime: one io_context per worker thread and
// one worker per processor this process may run on. A single shared context
// makes every thread contend on one queue; separate contexts keep each
// connection on the thread that accepted it into its context.
class Runtime {
 public:
  // Told of an exception that left a handler on a worker; the worker then
  // goes on running its context.
  using EscapeReport = void (*)(const char* what) noexcept;

  // Builds every context's reactor and the signal pipe at once; throws when
  // the descriptors for them cannot be had.
  explicit Runtime(std::size_t threads = available_processors(), EscapeReport report = report_on_stderr);

  // An escaped exception said on standard error.
  static void report_on_stderr(const char* what) noexcept;
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on the first context and waits for its value.
  int block_on(task<int> task);

  // The context for the next connection, round-robin. Called by the accept
  // loop only, but atomic so any thread may ask.
  net::io_context& next_context();
  std::size_t size() const noexcept { return contexts_.size(); }

  // Stops every context and joins the workers; whatever is still open is cut.
  void shutdown();

  // The constructor's failure as a value: "Failed building the Runtime: " and
  // the cause.
  static Expected<std::unique_ptr<Runtime>, Failure> build(std::size_t threads = available_processors());

 private:
  using WorkGuard = net::executor_work_guard<net::io_context::executor_type>;

  std::vector<std::unique_ptr<net::io_context>> contexts_;
  std::vector<WorkGuard> guards_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace vorn
