// The bytes of a saved simulator image, addressed by image block number and sector: sector s
// of block b is 512 data bytes then 16 spare bytes. Tests check what the player stores here,
// not in the code's own structures.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "device/mpman_device.h"

namespace mpman::test {

// The whole file in one read (byte-wise stream iteration takes seconds for a 64 MB image);
// empty, with a failed expectation, when it cannot be read.
inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  if (!in) bytes.clear();
  return bytes;
}

class ImageFile {
 public:
  ImageFile(std::vector<std::uint8_t> bytes, int sectorsPerBlock)
      : bytes_(std::move(bytes)), spb_(sectorsPerBlock) {}

  const std::uint8_t* Data(int block, int sector = 0) const { return At(block, sector); }
  const std::uint8_t* Spare(int block, int sector = 0) const {
    return At(block, sector) + kSectorDataBytes;
  }
  // The block's data bytes, or its spare areas, each in sector order.
  std::vector<std::uint8_t> BlockData(int block) const {
    return Gather(block, 0, kSectorDataBytes);
  }
  std::vector<std::uint8_t> BlockSpares(int block) const {
    return Gather(block, kSectorDataBytes, kSectorSpareBytes);
  }
  std::vector<std::uint8_t> SpareBytes(int block, int sector) const {
    return std::vector<std::uint8_t>(Spare(block, sector), Spare(block, sector) + 16);
  }
  // Every byte of the block, data and spare, still 0xFF.
  bool Erased(int block) const {
    const std::uint8_t* p = At(block, 0);
    for (int i = 0; i < spb_ * kSectorBytes; ++i) {
      if (p[i] != 0xFF) return false;
    }
    return true;
  }
  int blocks() const {
    return static_cast<int>(bytes_.size() / (static_cast<std::size_t>(spb_) * kSectorBytes));
  }

 private:
  static constexpr int kSectorBytes = kSectorDataBytes + kSectorSpareBytes;
  const std::uint8_t* At(int block, int sector) const {
    const std::size_t offset = (static_cast<std::size_t>(block) * spb_ + sector) * kSectorBytes;
    EXPECT_LE(offset + kSectorBytes, bytes_.size()) << "block " << block << " sector " << sector;
    return bytes_.data() + offset;
  }
  std::vector<std::uint8_t> Gather(int block, int skip, int length) const {
    std::vector<std::uint8_t> out;
    for (int s = 0; s < spb_; ++s) {
      const std::uint8_t* from = At(block, s) + skip;
      out.insert(out.end(), from, from + length);
    }
    return out;
  }
  std::vector<std::uint8_t> bytes_;
  int spb_;
};

}  // namespace mpman::test
