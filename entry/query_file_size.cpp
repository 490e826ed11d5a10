#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "entry/modes.h"

namespace mpman {

std::int32_t QueryFileSize(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  std::int32_t result = 0;
  if (!error) {
    constexpr std::uintmax_t kLargest = std::numeric_limits<std::int32_t>::max();
    result = static_cast<std::int32_t>(size > kLargest ? kLargest : size);
  }
  std::fclose(file);
  return result;
}

}  // namespace mpman
