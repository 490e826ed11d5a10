/*
 * Checks whether the record in a block's spare bytes matches the block's expected place in a file,
 * and tells how many bytes of a block the file uses.
 */
#include "device/block_record.h"

#include "device/layout.h"
#include "device/recovery_scan.h"

namespace mpman {

bool RecordFits(const MPManDevice& d, const std::uint8_t* spare, std::uint32_t index,
                std::int32_t previous, std::int32_t block, std::int32_t next, std::int32_t bytes,
                bool skipNext) {
  layout::DataBlockSpare record;
  if (!ParseDataBlockSpare(spare, d.blockSize, &record)) return false;
  const auto device = [&](std::int32_t b) { return layout::ToDeviceBlock(b, d.blockOffset); };
  const std::uint32_t nextOnDevice = next == 0 ? layout::kNoNextBlock : device(next);
  // Only the low 16 bits of the index are compared, so index 65537 matches a stored 1. skipNext
  // drops the byte count check along with the link.
  return record.index == (index & 0xFFFFu) && (index == 0 || record.previous == device(previous)) &&
         record.current == device(block) &&
         (skipNext || (record.next == nextOnDevice &&
                       (bytes < 0 || static_cast<std::int32_t>(record.bytesUsed) == bytes)));
}

std::int32_t BytesInBlock(const MPManDevice& d, const DirEntry& entry, std::int32_t index) {
  // A lastBlockBytes of 0 means that the last block is full.
  const bool last = index == entry.blockCount - 1;
  return last && entry.lastBlockBytes != 0 ? entry.lastBlockBytes : d.blockSize;
}

}  // namespace mpman
