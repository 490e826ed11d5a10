// A device record with a directory built by hand, the way uploads leave it: chains linked
// through blockLinks, their blocks marked with the entry's letter, counters kept.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "device/layout.h"
#include "device/mpman_device.h"

namespace mpman::test {

class DirectoryBuilder {
 public:
  explicit DirectoryBuilder(MPManDevice& device) : d_(device) {}

  // An empty medium of totalBlocks blocks in the record's geometry.
  void Blank(int totalBlocks) {
    for (int b = 0; b < kMaxBlocks; ++b) {
      d_.blockLinks[b] = layout::kChainEnd;
      d_.blockMap[b] = layout::kFree;
    }
    d_.totalBlocks = totalBlocks;
    d_.usedBlocks = 2;
    d_.freeBlocks = totalBlocks - 2;
    d_.badBlocks = 0;
    d_.entryCount = 0;
    d_.listWordsUsed = 0;
    d_.listsNotKept = 0;
  }

  void MarkBad(int block) {
    d_.blockMap[block] = layout::kBad;
    ++d_.badBlocks;
    ++d_.usedBlocks;
    --d_.freeBlocks;
  }

  // Appends an entry whose data blocks are chain, in order.
  DirEntry& Add(const char* name, int isMp3, int size, const std::vector<int>& chain) {
    DirEntry& e = d_.entries[d_.entryCount++];
    std::memset(e.name, 0, sizeof e.name);
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.isMp3 = isMp3;
    e.size = size;
    e.firstBlock = chain.empty() ? 0 : chain.front();
    e.blockCount = static_cast<int>(chain.size());
    e.lastBlockBytes = size % d_.link.blockSize;
    e.fault = EntryFault{};
    e.list = StoredList{};  // made in memory: the chain is its list
    for (std::size_t i = 0; i < chain.size(); ++i) {
      d_.blockMap[chain[i]] = layout::BlockLetter(isMp3);
      d_.blockLinks[chain[i]] =
          i + 1 < chain.size() ? static_cast<std::uint16_t>(chain[i + 1]) : layout::kChainEnd;
    }
    d_.usedBlocks += e.blockCount;
    d_.freeBlocks -= e.blockCount;
    return e;
  }

 private:
  MPManDevice& d_;
};

// A zeroed record in the standard geometry, on the heap (it is large).
inline std::unique_ptr<MPManDevice> NewDevice(int large = 0) {
  std::unique_ptr<MPManDevice> device(new MPManDevice());
  device->Reset();
  device->SetGeometry(large);
  return device;
}

// The blocks of a chain, followed through the record's links (at most kMaxBlocks).
inline std::vector<int> ChainOf(const MPManDevice& d, int first) {
  std::vector<int> blocks;
  for (int b = first; b != 0 && blocks.size() < static_cast<std::size_t>(kMaxBlocks);
       b = d.blockLinks[b]) {
    blocks.push_back(b);
  }
  return blocks;
}

// Descending runs of blocks, as the allocation from the top hands them out.
inline std::vector<int> Down(int from, int count) {
  std::vector<int> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back(from - i);
  return blocks;
}

}  // namespace mpman::test
