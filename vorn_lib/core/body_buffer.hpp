#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/net.hpp"

namespace vorn {

// Storage for a buffer's first block, kept by the buffer's owner beside it: a
// connection reads each small request into its own frame instead of a heap
// block taken and given back per request. A larger block, or one wanted while
// this one is taken, comes from the heap.
class FirstBlock {
 public:
  static constexpr std::size_t size = 512;

  // Without a FirstBlock (default-constructed), every block is the heap's.
  template <class T>
  class Allocator {
   public:
    using value_type = T;
    Allocator() = default;
    explicit Allocator(FirstBlock& first) noexcept : first_(&first) {}
    template <class U>
    Allocator(const Allocator<U>& other) noexcept : first_(other.first_) {}

    T* allocate(std::size_t n) {
      if (first_ && !first_->taken_ && n * sizeof(T) <= size) {
        first_->taken_ = true;
        return reinterpret_cast<T*>(first_->bytes_.data());
      }
      return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    void deallocate(T* p, std::size_t) noexcept {
      if (first_ && reinterpret_cast<char*>(p) == first_->bytes_.data()) {
        first_->taken_ = false;
        return;
      }
      ::operator delete(p);
    }

    friend bool operator==(const Allocator& a, const Allocator& b) noexcept { return a.first_ == b.first_; }

   private:
    template <class U>
    friend class Allocator;
    FirstBlock* first_ = nullptr;
  };

 private:
  alignas(std::max_align_t) std::array<char, size> bytes_;
  bool taken_ = false;
};

// The read buffer of a connection; declared after the FirstBlock it is given,
// so that it gives the block back before the block goes.
using RequestBuffer = beast::basic_flat_buffer<FirstBlock::Allocator<char>>;

// Beast reads into what the buffer has room for, and never less than 512
// bytes: a buffer that only ever held a head would read a 2 MiB body 512
// bytes at a time, each read a trip through the reactor. Room for up to one
// large read is made when more body is due than the buffer holds; small
// bodies, which come with their head, cost nothing.
template <class Allocator>
void make_room_for_body(beast::basic_flat_buffer<Allocator>& buffer, std::uint64_t body_bytes) {
  constexpr std::size_t largest_read = 64 * 1024;
  if (body_bytes <= buffer.size()) return;
  auto due = static_cast<std::size_t>(std::min<std::uint64_t>(body_bytes - buffer.size(), largest_read));
  buffer.reserve(buffer.size() + due);
}

}  // namespace vorn
