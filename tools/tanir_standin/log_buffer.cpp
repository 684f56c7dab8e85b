/*
 * Keeps a bounded queue of lines: adding a line or lowering the capacity drops lines from the
 * front until the rest fit, so a capacity of 0 keeps none.
 */
#include "log_buffer.hpp"

#include <algorithm>

namespace vorn::tanir_standin {

void LogBuffer::set_capacity(std::size_t capacity) {
  capacity_ = capacity;
  trim();
}

void LogBuffer::push(std::string line) {
  lines_.push_back(std::move(line));
  trim();
}

std::vector<std::string> LogBuffer::latest(std::size_t count) const {
  auto taken = std::min(count, lines_.size());
  return {lines_.end() - static_cast<std::ptrdiff_t>(taken), lines_.end()};
}

void LogBuffer::trim() {
  while (lines_.size() > capacity_) lines_.pop_front();
}

}  // namespace vorn::tanir_standin
