#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace vorn::tanir_standin {

// The latest lines of a service's output; the oldest go first once full.
class LogBuffer {
 public:
  explicit LogBuffer(std::size_t capacity) : capacity_(capacity) {}

  void set_capacity(std::size_t capacity);
  void push(std::string line);
  // At most `count` of the newest lines, oldest first.
  std::vector<std::string> latest(std::size_t count) const;

 private:
  void trim();

  std::deque<std::string> lines_;
  std::size_t capacity_;
};

}  // namespace vorn::tanir_standin
