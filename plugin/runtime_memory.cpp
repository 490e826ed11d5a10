// The DLL's operator new and delete, on the C library's malloc and free. libstdc++'s are
// built for the Pentium Pro and throw std::bad_alloc, which the DLL, built without exception
// support, could not catch anyway: memory that cannot be had ends the process here, as the
// uncaught exception would. Every allocation of the plug-in is small and made once per call.
#include <cstdlib>
#include <new>

namespace {

void* Allocate(std::size_t size) {
  return std::malloc(size != 0 ? size : 1);
}

void* AllocateOrEnd(std::size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) std::abort();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) {
  return AllocateOrEnd(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrEnd(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
