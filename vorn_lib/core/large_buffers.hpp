#pragma once

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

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
// back to it when the call ends. Kept in the heap, the buffers of 41 answers
// of 1.6 MB (20 of them at once) left 38 MiB resident in the workers' heaps.
// The block is a whole number of 2 MiB pages with glibc's 16 bytes before the
// string's (and its terminating NUL), so that the kernel places it on a 2 MiB
// boundary.
inline std::size_t answer_capacity(std::size_t bytes) {
  constexpr std::size_t one_read = 64 << 10, huge_page = 2 << 20, block_overhead = 64;
  if (bytes <= one_read) return bytes;
  std::size_t block = std::max(bytes + block_overhead, kernel_block_bytes);
  return (block + huge_page - 1) / huge_page * huge_page - block_overhead - 1;
}

// Reserves `answer_capacity(bytes)` in `buffer`, in 2 MiB pages where the
// kernel has them: a fresh block of 4 KiB pages faults once per page (0.64 ms
// for 1.6 MB here), of 2 MiB pages once per 2 MiB (0.05 ms).
inline void reserve_answer(std::string& buffer, std::size_t bytes) {
  buffer.reserve(answer_capacity(bytes));
  if (buffer.capacity() < kernel_block_bytes) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto first = reinterpret_cast<std::uintptr_t>(buffer.data()) / page * page;
  auto last = (reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.capacity()) / page * page;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace vorn
