#include "context_pool.hpp"

#include <algorithm>

namespace vorn::standin {

ContextPool::ContextPool(std::size_t size) {
  for (std::size_t i = 0; i < std::max<std::size_t>(size, 1); ++i) {
    // Hint 1: each context is run by exactly one thread.
    contexts_.push_back(std::make_unique<net::io_context>(1));
    // An idle context would otherwise return from run() at once.
    guards_.emplace_back(contexts_.back()->get_executor());
  }
}

ContextPool::~ContextPool() {
  stop();
  for (auto& thread : threads_) thread.join();
}

net::io_context& ContextPool::next() {
  net::io_context& context = *contexts_[next_];
  next_ = (next_ + 1) % contexts_.size();
  return context;
}

void ContextPool::run() {
  for (std::size_t i = 1; i < contexts_.size(); ++i) {
    threads_.emplace_back([&context = *contexts_[i]] { context.run(); });
  }
  first().run();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void ContextPool::stop() {
  guards_.clear();
  for (auto& context : contexts_) context->stop();
}

}  // namespace vorn::standin
