/*
 * Builds a device record on a simulated player, both on one clock, and fills its directory with
 * made-up chains. Seeding reads the directory, appends entries in the record, writes them and
 * reads them back, stopping at the first step that fails.
 */
#include "bench/link_rig.h"

#include <cstdio>
#include <cstdlib>

namespace mpman::bench {

LinkRig::LinkRig(const std::string& options) : player_(MakePlayer(options)) {
  player_->SetClock(&clock_);
  device_ = std::make_unique<MPManDevice>();
  device_->Attach(player_.get(), &clock_);
  device_->Reset();
  if (!device_->Setup(0x378)) std::abort();
  // The record takes the player's geometry: 32 sectors a block is the large one.
  device_->SetGeometry(player_->sectorsPerBlock() == 32 ? 1 : 0);
}

LinkRig::~LinkRig() {
  device_->Release();
}

bool SeedEntries(MPManDevice& d, const std::vector<std::int64_t>& chains) {
  for (std::int64_t blocks : chains) {
    DirEntry& entry = d.entries[d.entryCount];
    entry = DirEntry{};
    std::snprintf(entry.name, sizeof entry.name, "track%02d.mp3", d.entryCount);
    // One byte short of full blocks, so size / blockSize + 1 gives the chain's length again: 3
    // blocks of 8192 make 24575 bytes, the last holding 8191.
    entry.size = static_cast<std::int32_t>(blocks * d.link.blockSize - 1);
    entry.blockCount = static_cast<std::int32_t>(blocks);
    entry.lastBlockBytes = entry.size % d.link.blockSize;
    entry.isMp3 = 1;
    std::int32_t previous = 0;
    for (std::int64_t i = 0; i < blocks; ++i) {
      const std::int32_t block = d.FindFreeBlock();
      if (block == 0) return false;
      // Marked before the next search, so that it passes this block over.
      d.SetBlockState(block, 'm');
      if (previous == 0) {
        entry.firstBlock = block;
      } else {
        d.blockLinks[previous] = static_cast<std::uint16_t>(block);
      }
      previous = block;
    }
    // Counted only once its chain is complete; an early return leaves the entry out.
    ++d.entryCount;
  }
  return true;
}

bool LinkRig::SeedDirectory(const std::vector<std::int64_t>& chains) {
  MPManDevice& d = *device_;
  return d.RxDirectory() == 1 && SeedEntries(d, chains) && d.TxDirectory() == 1 &&
         d.RxDirectory() == 1;
}

}  // namespace mpman::bench
