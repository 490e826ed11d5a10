// The few out-of-line functions of libstdc++ that the plug-in's code calls, defined here so
// that the library's own, built for the Pentium Pro and bringing its exception support, its
// thread-local storage and its time zone code with them, are never linked.
//
// The standard containers call the __throw_ functions on a misuse (a length beyond max_size,
// an index out of range); without exception support the only sound answer is to end the
// process, as an uncaught exception would. steady_clock is the millisecond counter of the
// retry pause and the progress texts.
#include <windows.h>

#include <bits/functexcept.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace std {

void __throw_bad_alloc() {
  std::abort();
}
void __throw_bad_array_new_length() {
  std::abort();
}
void __throw_length_error(const char*) {
  std::abort();
}
void __throw_logic_error(const char*) {
  std::abort();
}
void __throw_out_of_range(const char*) {
  std::abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
  std::abort();
}
void __throw_invalid_argument(const char*) {
  std::abort();
}

namespace chrono {
inline namespace _V2 {

// GetTickCount's milliseconds, carried past its wrap after 49.7 days: the plug-in runs on one
// thread, so the last reading needs no guard.
steady_clock::time_point steady_clock::now() noexcept {
  static std::uint32_t last = 0;
  static std::uint64_t wraps = 0;
  const std::uint32_t ticks = GetTickCount();
  if (ticks < last) ++wraps;
  last = ticks;
  const std::uint64_t ms = (wraps << 32) | ticks;
  return time_point(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

}  // namespace _V2
}  // namespace chrono
}  // namespace std
