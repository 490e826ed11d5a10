// Counts the heap allocations of this program while asked to, and the most heap it held.
//
// malloc, calloc, realloc and free are replaced for the whole program and forward to the C
// library's own allocator, so allocations through operator new, fopen's buffers and the
// standard library are all seen. Counting is off except between Start and Stop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpman::bench {

struct HeapUse {
  std::uint64_t allocations = 0;  // malloc, calloc and realloc calls
  std::size_t peakBytes = 0;      // most bytes held at once above what was held at Start
};

void StartHeapCount();
HeapUse StopHeapCount();

}  // namespace mpman::bench
