// PC files for the robustness runs: bytes that differ from file to file and from block to
// block, so that a block read from the wrong place never passes for the right one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace mpman::robustness {

inline std::string FileBytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace mpman::robustness
