#pragma once

#include <malloc.h>

namespace vorn {

// For a server that takes calls of up to a few MiB. Their buffers (a body
// and the string parsed from it, 2 MiB each) are taken from the worker
// thread's heap and kept there when freed. With glibc's defaults, once many
// connections have come and gone, the heap hands such a freed block back to
// the kernel and the next large call faults it in again: 100-270 page
// faults per 2 MiB call and 1-4 ms of its time, in the panel and in the books
// stand-in alike. At most 8 MiB of free space stays with each heap.
inline void keep_large_buffers() {
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

}  // namespace vorn
