#include "core/runtime.hpp"

#include <cstdio>
#include <future>

namespace vorn {

namespace {

// A context builds its reactor on first socket use, and under a descriptor
// limit that use fails wherever it happens, say while a connection is handed
// over. Built here, the failure stops the start-up instead.
void build_reactor(net::io_context& context) { net::use_service<net::detail::reactor>(context).init_task(); }

// An exception thrown inside a composed operation (memory running out while
// a read grows its buffer, say) leaves through run(). The rest of the
// context's work is sound, so the worker reports it and runs on; only a
// stopped context ends it.
void run_worker(net::io_context& context, Runtime::EscapeReport report) noexcept {
  for (;;) {
    try {
      context.run();
      return;
    } catch (const std::exception& failure) {
      report(failure.what());
    } catch (...) {
      report("an exception of unknown type");
    }
  }
}

}  // namespace

void Runtime::report_on_stderr(const char* what) noexcept {
  std::fprintf(stderr, "Exception left a worker's handler: %s\n", what);
}

Runtime::Runtime(std::size_t threads, EscapeReport report) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 0; i < threads; ++i) {
    // Each context is run by exactly one thread and each socket is used from
    // its context's thread only (an accepted descriptor is registered by the
    // worker it goes to), so the per-descriptor lock can go.
    contexts_.push_back(std::make_unique<net::io_context>(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO));
    build_reactor(*contexts_.back());
    guards_.emplace_back(contexts_.back()->get_executor());
  }
  // The first signal set opens the process's signal pipe; opened here, a
  // limit that leaves no room for it also stops the start-up. The tasks that
  // wait for signals run on the first context, whose service keeps it.
  net::signal_set opens_signal_pipe(*contexts_.front());
  for (auto& context : contexts_) {
    threads_.emplace_back([&io = *context, report] { run_worker(io, report); });
  }
}

Runtime::~Runtime() { shutdown(); }

Expected<std::unique_ptr<Runtime>, Failure> Runtime::build(std::size_t threads) {
  try {
    return std::make_unique<Runtime>(threads);
  } catch (const boost::system::system_error& error) {
    return unexpected(Failure{std::string("Failed building the Runtime: ") + error.what(), error.code()});
  }
}

int Runtime::block_on(task<int> task) {
  std::promise<int> done;
  auto result = done.get_future();
  net::co_spawn(*contexts_.front(), std::move(task), [&done](std::exception_ptr error, int value) {
    if (error) {
      done.set_exception(error);
    } else {
      done.set_value(value);
    }
  });
  return result.get();
}

net::io_context& Runtime::next_context() {
  return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

void Runtime::shutdown() {
  guards_.clear();
  for (auto& context : contexts_) context->stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace vorn
