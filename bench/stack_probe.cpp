#include "bench/stack_probe.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mpman::bench {
namespace {

constexpr unsigned char kPaint = 0xA5;
constexpr std::size_t kPage = 4096;

void* RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

std::size_t StackBytesUsed(const std::function<void()>& work, std::size_t stackBytes) {
  // Page-aligned, so that the thread's own data at the stack's top (its descriptor and
  // thread-local storage, aligned within the stack) take the same room on every run.
  stackBytes = (stackBytes + kPage - 1) / kPage * kPage;
  std::unique_ptr<unsigned char, decltype(&std::free)> stack(
      static_cast<unsigned char*>(std::aligned_alloc(kPage, stackBytes)), &std::free);
  if (!stack) return 0;
  std::memset(stack.get(), kPaint, stackBytes);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack.get(), stackBytes);
  pthread_t thread;
  if (pthread_create(&thread, &attr, RunWork, const_cast<std::function<void()>*>(&work)) != 0) {
    pthread_attr_destroy(&attr);
    return 0;
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // The stack grows down from its end: the lowest overwritten byte marks the depth.
  std::size_t untouched = 0;
  while (untouched < stackBytes && stack.get()[untouched] == kPaint) ++untouched;
  return stackBytes - untouched;
}

}  // namespace mpman::bench
