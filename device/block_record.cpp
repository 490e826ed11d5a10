/*
 * Holds a data block's spare bytes against the place an entry's list gives it, and turns the
 * entry's size into the numbers that comparison needs. A reader takes the count of blocks from
 * RecordsToRead, then passes what BytesInBlock yields for a block on to RecordFits.
 */
#include "device/block_record.h"

#include "device/entry_fault.h"
#include "device/layout.h"
#include "device/recovery_scan.h"

namespace mpman {

bool RecordFits(const MPManDevice& d, const std::uint8_t* spare, std::uint32_t index,
                std::int32_t previous, std::int32_t block, std::int32_t next, std::int32_t bytes,
                bool skipNext) {
  layout::DataBlockSpare record;
  if (!ParseDataBlockSpare(spare, d.link.blockSize, &record)) return false;
  const auto device = [&](std::int32_t b) { return layout::ToDeviceBlock(b, d.link.blockOffset); };
  const std::uint32_t nextOnDevice = next == 0 ? layout::kNoNextBlock : device(next);
  // The header block of some position: even, from the first directory block on.
  const std::uint32_t back =
      (record.previous - static_cast<std::uint32_t>(d.link.blockOffset)) & 0xFFFFu;
  // With a blockOffset of 0, a previous of 6 gives 6 and passes, while 7 is an info block and
  // fails. Under an offset of 4, a previous of 3 wraps to 0xFFFF and fails the upper bound.
  const bool headerBack =
      back >= static_cast<std::uint32_t>(layout::kFirstDirectoryBlock) &&
      back < static_cast<std::uint32_t>(layout::kFirstDataBlock) &&
      (back - layout::kFirstDirectoryBlock) % layout::kDirectoryBlocksPerEntry == 0;
  return record.index == (index & 0xFFFFu) &&
         (index == 0 ? headerBack : record.previous == device(previous)) &&
         record.current == device(block) &&
         (skipNext || (record.next == nextOnDevice &&
                       (bytes < 0 || static_cast<std::int32_t>(record.bytesUsed) == bytes)));
}

std::int32_t BytesInBlock(const MPManDevice& d, const DirEntry& entry, std::int32_t index) {
  if (index >= entry.blockCount) return 0;
  const bool last = index == entry.blockCount - 1;
  return last && entry.lastBlockBytes != 0 ? entry.lastBlockBytes : d.link.blockSize;
}

std::int32_t RecordsToRead(const MPManDevice& d, const DirEntry& entry) {
  const std::int32_t listed = entry.list.length;
  if (ListLengthFits(entry.size, d.link.blockSize, listed)) return listed;
  // The smaller number wins: 5 blocks needed with 3 listed gives 3, and so does 3 needed with 5
  // listed.
  const std::int32_t count = entry.blockCount < listed ? entry.blockCount : listed;
  return count > 0 ? count : 0;
}

}  // namespace mpman
