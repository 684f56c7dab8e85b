// Every heap allocation this program makes through operator new, and through
// aligned_alloc, which Asio's recycling allocator calls for what its
// per-thread cache cannot take (a coroutine frame over 1,020 bytes, say).
// Only the threads that asked are counted.
#include "allocation/counting_heap.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace vorn::testing {

namespace {

// Per thread, so counting needs no lock. Both start from constants, so touching them inside
// operator new runs no initialiser that could allocate in turn.
thread_local bool counting = false;
// Never reset: a HeapCount subtracts the value it started from.
thread_local std::size_t counted = 0;

// malloc(0) may return null, which or_throw would take for exhausted memory, so an empty request
// asks for one byte.
void* counted_malloc(std::size_t size) {
  if (counting) ++counted;
  return std::malloc(size == 0 ? 1 : size);
}

// Calls memalign because aligned_alloc is replaced below by a function that comes back here: using
// it would recurse without end.
void* counted_aligned(std::size_t align, std::size_t size) {
  if (counting) ++counted;
  return ::memalign(align, size == 0 ? align : size);
}

// Only the throwing forms of new pass through here; the nothrow forms hand null to their caller.
void* or_throw(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

// With `counted` at 10, three allocations bring it to 13 and allocations() gives 3. Keep one
// HeapCount at a time on a thread, and read and destroy it there: the flag is a plain bool that
// the destructor clears, and the counter read is the calling thread's.
HeapCount::HeapCount() : before_(counted) { counting = true; }
HeapCount::~HeapCount() { counting = false; }
std::size_t HeapCount::allocations() const noexcept { return counted - before_; }

}  // namespace vorn::testing

using vorn::testing::counted_aligned;
using vorn::testing::counted_malloc;
using vorn::testing::or_throw;

// Each form, array and aligned ones included, goes straight to a counting function and not through
// another form, so a block counts once.
void* operator new(std::size_t size) { return or_throw(counted_malloc(size)); }
void* operator new[](std::size_t size) { return or_throw(counted_malloc(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return or_throw(counted_aligned(static_cast<std::size_t>(align), size));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return or_throw(counted_aligned(static_cast<std::size_t>(align), size));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return counted_aligned(static_cast<std::size_t>(align), size);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return counted_aligned(static_cast<std::size_t>(align), size);
}

// Every delete can end in free, since glibc's free takes blocks from malloc and memalign alike;
// size and alignment are not needed. Frees leave the count as it is.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }

// Asio's aligned_new calls std::aligned_alloc and frees with std::free.
extern "C" void* aligned_alloc(std::size_t align, std::size_t size) noexcept { return counted_aligned(align, size); }
