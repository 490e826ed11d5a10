/*
 * Puts counting wrappers in front of glibc's allocator and, while counting is on, keeps a running
 * total of usable bytes and its highest point in atomics that threads can share. A realloc is
 * booked as a release followed by a new allocation.
 */
#include "bench/heap_counter.h"

#include <malloc.h>

#include <atomic>

// The C library's allocator under its own names (glibc exports them for replacements).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> peak{0};

void Held(std::int64_t delta) {
  const std::int64_t now = held.fetch_add(delta, std::memory_order_relaxed) + delta;
  std::int64_t top = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads top, so the loop also ends when another thread has meanwhile raised
  // the peak to now or beyond.
  while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
  }
}

void* Counted(void* p) {
  if (p != nullptr && counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    Held(static_cast<std::int64_t>(malloc_usable_size(p)));
  }
  return p;
}

// Must run before the block is given back, because malloc_usable_size may only be asked about a
// live block.
void Released(void* p) {
  if (p != nullptr && counting.load(std::memory_order_relaxed)) {
    Held(-static_cast<std::int64_t>(malloc_usable_size(p)));
  }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return Counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
  return Counted(__libc_calloc(count, size));
}

void* realloc(void* p, std::size_t size) {
  Released(p);
  return Counted(__libc_realloc(p, size));
}

void free(void* p) {
  Released(p);
  __libc_free(p);
}

}  // extern "C"

namespace mpman::bench {

void StartHeapCount() {
  allocations = 0;
  held = 0;
  peak = 0;
  counting = true;
}

HeapUse StopHeapCount() {
  counting = false;
  HeapUse use;
  use.allocations = allocations.load();
  use.peakBytes = static_cast<std::size_t>(peak.load());
  return use;
}

}  // namespace mpman::bench
