// Arbitrary bytes as a directory at hand for the memory map (MemoryMap::Begin, List, Finish):
//
//   u16 totalBlocks (taken modulo 8193), u8 entry count (modulo 65), u8 flags (bit 0: a stored
//   map follows), u16 B and B bad blocks (u16 each), then pairs (u8 entry step, u16 block)
//   until the input ends: the entry is the previous one plus the step's low two bits, as a
//   read lists entry after entry. With bit 0, the last totalBlocks bytes (as many as there
//   are) are block 0's stored map.
//
// Held against a tally of its own: every block is counted once among the uses; a block is a
// file block exactly when some entry lists it, owned by the first; cross-linked exactly when
// two entries list it; looped exactly when one entry lists it twice; on the directory exactly
// when a listed block lies below the entries' directory blocks' end; orphaned exactly when no
// one lists it, it is no bad block and the stored map marks it used above the directory;
// fileBlocks and offMedium count what was listed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/layout.h"
#include "device/memory_map.h"
#include "device/mpman_device.h"

namespace {

using namespace mpman;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_memory_map: %s\n", what);
    std::abort();
  }
}

std::uint32_t Take(const std::uint8_t*& at, const std::uint8_t* end, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | (at < end ? *at++ : 0u);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* at = data;
  const std::uint8_t* end = data + size;
  static DeviceDirectory directory;
  static MemoryMap map;
  std::memset(directory.blockMap, layout::kFree, sizeof directory.blockMap);
  directory.totalBlocks = static_cast<std::int32_t>(Take(at, end, 2) % (kMaxBlocks + 1));
  directory.entryCount = static_cast<std::int32_t>(Take(at, end, 1) % (kMaxEntries + 1));
  const std::uint32_t flags = Take(at, end, 1);
  const int total = directory.totalBlocks;
  const int n = directory.entryCount;

  const std::uint8_t* stored = nullptr;
  if ((flags & 1) != 0 && static_cast<std::size_t>(end - at) >= static_cast<std::size_t>(total)) {
    stored = end - total;
    end = stored;
  }
  std::vector<std::uint8_t> storedMap(kMaxBlocks, layout::kFree);
  if (stored != nullptr) std::memcpy(storedMap.data(), stored, static_cast<std::size_t>(total));

  const std::uint32_t bad = Take(at, end, 2) % 64;
  for (std::uint32_t i = 0; i < bad; ++i) {
    const std::uint32_t b = Take(at, end, 2) % kMaxBlocks;
    directory.blockMap[b] = layout::kBad;
  }

  map.Begin(directory);
  // Per block: the first entry that lists it, how often it is listed, whether by two
  // entries, whether one entry lists it twice (the lists come entry after entry).
  static std::int16_t first[kMaxBlocks];
  static std::int16_t last[kMaxBlocks];
  static std::uint8_t crossed[kMaxBlocks];
  static std::uint8_t looped[kMaxBlocks];
  std::memset(first, 0xFF, sizeof first);
  std::memset(last, 0xFF, sizeof last);
  std::memset(crossed, 0, sizeof crossed);
  std::memset(looped, 0, sizeof looped);
  std::vector<int> fileBlocks(kMaxEntries, 0);
  int offMedium = 0;
  int entry = 0;
  while (n > 0 && end - at >= 3) {
    entry += static_cast<int>(Take(at, end, 1) & 3);
    if (entry >= n) break;
    const auto block = static_cast<std::int32_t>(Take(at, end, 2));
    map.List(entry, block);
    if (block < 0 || block >= total) {
      ++offMedium;
      continue;
    }
    ++fileBlocks[static_cast<std::size_t>(entry)];
    if (first[block] < 0) first[block] = static_cast<std::int16_t>(entry);
    if (first[block] != entry) crossed[block] = 1;
    if (last[block] == entry) looped[block] = 1;
    last[block] = static_cast<std::int16_t>(entry);
  }
  map.Finish(stored != nullptr ? storedMap.data() : nullptr);

  Check(map.totalBlocks == total && map.offMedium == offMedium, "sizes");
  for (int e = 0; e < n; ++e) {
    Check(map.fileBlocks[e] == fileBlocks[static_cast<std::size_t>(e)], "fileBlocks");
  }
  std::int32_t counted = 0;
  for (BlockUse use : {BlockUse::kFree, BlockUse::kBad, BlockUse::kDirectory, BlockUse::kFile,
                       BlockUse::kOrphaned}) {
    counted += map.Count(use);
  }
  Check(counted == total, "every block one use");
  const int directoryEnd = layout::kFirstDirectoryBlock + layout::kDirectoryBlocksPerEntry * n;
  for (int b = 0; b < total; ++b) {
    const bool listed = first[b] >= 0;
    Check((map.use[b] == BlockUse::kFile) == listed, "file block exactly when listed");
    Check(((map.flags[b] & kFlagOnDirectory) != 0) == (listed && b < directoryEnd), "on directory");
    Check(map.owner[b] == first[b], "owned by the first lister");
    Check(((map.flags[b] & kFlagCrossLinked) != 0) == (crossed[b] != 0), "cross-linked");
    Check(((map.flags[b] & kFlagLoop) != 0) == (looped[b] != 0), "looped");
    if (!listed) {
      const bool isBad = directory.blockMap[b] == layout::kBad;
      const bool orphan = stored != nullptr && !isBad && b >= layout::kFirstDataBlock &&
                          storedMap[static_cast<std::size_t>(b)] != layout::kFree &&
                          storedMap[static_cast<std::size_t>(b)] != layout::kBad;
      Check((map.use[b] == BlockUse::kOrphaned) == orphan, "orphaned exactly when so");
    }
  }
  return 0;
}
