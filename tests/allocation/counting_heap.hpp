#pragma once

#include <cstddef>

namespace vorn::testing {

// Counts the heap allocations that this thread makes while it lives (this
// binary replaces operator new and aligned_alloc to count them); other
// threads, a fake peer's or a client's, are not counted.
class HeapCount {
 public:
  HeapCount();
  ~HeapCount();
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;

  std::size_t allocations() const noexcept;

 private:
  std::size_t before_;
};

}  // namespace vorn::testing
