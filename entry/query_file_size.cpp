/*
 * Measures a file by opening it; an empty file gives 0 just like one that cannot be opened.
 */
#include <cstdint>
#include <cstdio>
#include <limits>

#include "base/pc_file.h"
#include "entry/modes.h"

namespace mpman {

std::int32_t QueryFileSize(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  std::int64_t size = 0;
  std::int32_t result = 0;
  if (SizeOfOpenFile(file, &size)) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    // 3221225472 bytes become 2147483647 rather than a negative number.
    result = static_cast<std::int32_t>(size > kLargest ? kLargest : size);
  }
  std::fclose(file);
  return result;
}

}  // namespace mpman
