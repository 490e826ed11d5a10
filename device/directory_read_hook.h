// What RxDirectory can show an observer of the player's bytes that the record does not keep:
// the stored block map as read, and every listed data block of every entry's header block, in
// list order. The directory check (device/directory_check.h) is built on it.
#pragma once

#include <cstdint>

namespace mpman {

class DirectoryReadHook {
 public:
  virtual ~DirectoryReadHook() = default;
  // Block 0's first kMaxBlocks data bytes, before any entry is read.
  virtual void StoredMap(const std::uint8_t* map) = 0;
  // One listed data block (without blockOffset, below kMaxBlocks) of the entry at position.
  virtual void ListedDataBlock(std::int32_t position, std::int32_t block) = 0;
};

}  // namespace mpman
