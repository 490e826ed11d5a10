/*
 * Copies a chain found by a scan into an open file, one block at a time. Each block passes its
 * checks before its bytes are written, so a failure leaves only the blocks before it in the file.
 */
#include "transfer/recovered_file.h"

#include <cstring>

#include "device/errors.h"
#include "device/layout.h"
#include "link/link_operations.h"

namespace mpman {
namespace {

constexpr char kChangedFormat[] = "block %d changed since the scan; not recovered";
constexpr char kHalfWrittenFormat[] =
    "block %d holds bytes past the file's end, it was not written whole; not recovered";
constexpr char kWriteFormat[] = "error writing the file recovered from block %d";

// True for a count of 0, so a completely filled last block passes.
bool AllZero(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

int RecoverChain(MPManDevice& device, const RecoveryScan& scan, const RecoveredChain& chain,
                 std::FILE* file, WindowRef window) {
  std::uint8_t data[kMaxBlockBytes];
  std::uint8_t spare[kSectorSpareBytes];
  const auto total = static_cast<std::uint32_t>(chain.blockCount);
  std::int32_t block = chain.firstBlock;
  device.progress->BeginFile(window);
  for (std::uint32_t i = 0; i < total; ++i) {
    if (!device.progress->BeforeBlock(i, total)) {
      device.SetError(err::kInterrupted, "%s", err::kInterruptedText);
      return 0;
    }
    // The offset is for the link alone; the scan's tables are indexed by the plain block number.
    if (!device.LinkResult(RxBlock(device.link, data, spare, 0,
                                   static_cast<unsigned>(block + device.link.blockOffset)))) {
      return 0;
    }
    if (std::memcmp(spare, scan.spare[block], sizeof spare) != 0) {
      device.SetError(err::kCorrupt, kChangedFormat, block);
      return 0;
    }
    const layout::DataBlockSpare record = scan.RecordOf(block);
    const std::size_t bytes = record.bytesUsed;
    const bool last = i + 1 == total;
    // With a blockSize of 8192 and 3000 bytes used, the last 5192 must be zero. A chain not marked
    // complete skips this. bytesUsed must not exceed blockSize, or the unsigned subtraction wraps.
    if (last && chain.complete &&
        !AllZero(data + bytes, static_cast<std::size_t>(device.link.blockSize) - bytes)) {
      device.SetError(err::kCorrupt, kHalfWrittenFormat, block);
      return 0;
    }
    // fwrite returns 0 for an item of size 0, which would read as a failed write.
    if (bytes != 0 && std::fwrite(data, bytes, 1, file) != 1) {
      device.SetError(err::kWriteFailed, kWriteFormat, chain.firstBlock);
      return 0;
    }
    block = scan.nextInChain[block];
  }
  return 1;
}

}  // namespace mpman
