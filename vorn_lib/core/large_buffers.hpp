#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstddef>

namespace vorn {

// Blocks of at least this size come from the kernel and go back to it when
// freed; smaller ones stay in the worker thread's heap when freed. The
// buffers of a 2 MiB call (its body, and the request written from it, 2 MiB
// and a few bytes each) stay just below, in the heap, so that the next large
// call finds their pages: with glibc's defaults, once many connections had
// come and gone, such a freed block went back to the kernel and the next
// large call faulted it in again (100-270 page faults per 2 MiB call and 1-4
// ms of its time, in the panel and in the books stand-in alike). At most
// 8 MiB of free space stays with each heap.
inline constexpr std::size_t kernel_block_bytes = (2 << 20) + (64 << 10);

inline void keep_large_buffers() {
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kernel_block_bytes));
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

// The capacity for a buffer of an answer that will hold `bytes`: up to the
// size of one read, just that; beyond, a block from the kernel, which goes
// back to it when the call ends (its untouched pages cost nothing). Kept in
// the heap, the buffers of 41 answers of 1.6 MB (20 of them at once) left
// 38 MiB resident in the workers' heaps; taken from the kernel, about 1 MiB,
// for about 1 ms more of the system's time per such answer (its pages
// faulted in and unmapped).
inline constexpr std::size_t one_read_bytes = 64 << 10;

inline std::size_t answer_capacity(std::size_t bytes) {
  return bytes <= one_read_bytes ? bytes : std::max(bytes, kernel_block_bytes);
}

}  // namespace vorn
