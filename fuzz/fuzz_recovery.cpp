// Arbitrary bytes as a player for the recovery scan (device/recovery_scan.h): data blocks'
// spare records, header and info blocks, on a player of up to 768 blocks.
//
//   u16 blocks (1 + value % 768), u8 flags (bit 0: scan every block), u16 L and L bytes of
//   block 0 from byte 0 (the rest of the map as formatted), then records until the input
//   ends, each a kind byte (modulo 5) and:
//     0  u16 block, 16 bytes               sector 0's spare bytes as they come
//     1  u16 block, u8 tag, u16 index, u16 previous, u16 next, u16 bytes
//                                          one data-block record naming its own block
//     2  u16 first, u8 count, u8 tag, u8 position, u16 last bytes
//                                          a whole chain as the upload writes it, from first
//                                          downward, its first block naming header 2 + 2 * position
//     3  u8 position, 16 bytes, u32 size, u8 N, N bytes
//                                          an info block: sector 0's spare (tag, count, the
//                                          three block numbers, constant words), size, name
//     4  u8 position, u16 W, W words       a header block's list
//   Blocks are taken modulo the block count; data blocks of records hold bytes of their own.
//   The player ends after the last block the input names (block 0's bytes, a record's block,
//   previous or next, a list's word, a header or info block, an info block's three blocks),
//   when that is below the count: the blocks past it would hold no record and name nothing,
//   so a scan of them finds what the shorter one finds, at the cost of reading each one.
//
// Held against the flash as the target reads it: every chain starts at an index-0 record
// naming a header block, runs through blocks holding records of the same tag whose indexes
// follow and whose previous names the block before, shares no block with another chain, holds
// the bytes its records say (a complete one ends at a record without a next block), and under
// the unaccounted scope holds no block the directory lists; a named chain's name names its
// first block; a chain read back with RecoverChain gives exactly its blocks' bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "device/layout.h"
#include "device/mpman_device.h"
#include "device/recovery_scan.h"
#include "fuzz/fuzz_clock.h"
#include "fuzz/image_input.h"
#include "transfer/recovered_file.h"

namespace {

using namespace mpman;

constexpr int kMaxScanBlocks = 768;
constexpr int kBlockBytes = 8192;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_recovery: %s\n", what);
    std::abort();
  }
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
  bool Has(std::size_t n) const { return static_cast<std::size_t>(end_ - at_) >= n; }
  std::size_t Left() const { return static_cast<std::size_t>(end_ - at_); }
  std::uint32_t Take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | (at_ < end_ ? *at_++ : 0u);
    return v;
  }
  const std::uint8_t* Bytes(std::size_t n) {
    const std::uint8_t* from = at_;
    at_ += n < Left() ? n : Left();
    return from;
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

void Put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 8);
  at[1] = static_cast<std::uint8_t>(v);
}
std::uint32_t Get16(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 8 | at[1];
}

const char* Tag(std::uint32_t choice) {
  return choice % 2 == 0 ? "mp3" : "ext";
}

// A data record in sector 0's spare bytes, and file bytes that tell the block apart, zero
// after the record's count as the upload pads.
void WriteRecord(sim::SimPlayer& player, int block, const char* tag, std::uint32_t index,
                 std::uint32_t previous, std::uint32_t next, std::uint32_t bytes) {
  std::uint8_t* spare = player.SectorSpare(block, 0);
  std::memcpy(spare, tag, 4);
  Put16(spare + 4, index);
  Put16(spare + 6, previous);
  Put16(spare + 8, static_cast<std::uint32_t>(block));
  Put16(spare + 10, next);
  Put16(spare + 12, bytes);
  Put16(spare + 14, 0);
  for (int s = 0; s < player.sectorsPerBlock(); ++s) {
    std::uint8_t* data = player.SectorData(block, s);
    for (int i = 0; i < 512; ++i) {
      const std::uint32_t at = static_cast<std::uint32_t>(s * 512 + i);
      data[i] = at < bytes ? static_cast<std::uint8_t>(block * 11 + at) : 0;
    }
  }
}

// The player the input describes, written onto `player`, or with `player` null only the
// number of blocks it reaches (one past the highest it names below `blocks`).
int Decode(Input in, int blocks, sim::SimPlayer* player) {
  int reach = 1;
  const auto names = [&](std::uint32_t block) {
    if (block < static_cast<std::uint32_t>(blocks) && static_cast<int>(block) >= reach) {
      reach = static_cast<int>(block) + 1;
    }
  };
  std::size_t mapBytes = in.Take(2);
  if (mapBytes > in.Left()) mapBytes = in.Left();
  const std::uint8_t* map = in.Bytes(mapBytes);
  names(static_cast<std::uint32_t>(mapBytes < kBlockBytes ? mapBytes : kBlockBytes) - 1);
  for (std::size_t p = 0; player != nullptr && p < mapBytes && p < kBlockBytes; ++p) {
    player->SectorData(0, static_cast<int>(p / 512))[p % 512] = map[p];
  }
  while (in.Has(1)) {
    const std::uint32_t kind = in.Take(1) % 5;
    if (kind == 0) {
      const int block = static_cast<int>(in.Take(2) % static_cast<std::uint32_t>(blocks));
      if (!in.Has(16)) break;
      const std::uint8_t* bytes = in.Bytes(16);
      names(static_cast<std::uint32_t>(block));
      names(Get16(bytes + 6));
      names(Get16(bytes + 10));
      if (player != nullptr && block != 0) std::memcpy(player->SectorSpare(block, 0), bytes, 16);
    } else if (kind == 1) {
      const int block = static_cast<int>(in.Take(2) % static_cast<std::uint32_t>(blocks));
      const char* tag = Tag(in.Take(1));
      const std::uint32_t index = in.Take(2), previous = in.Take(2), next = in.Take(2);
      const std::uint32_t bytes = in.Take(2) % (kBlockBytes + 1);
      names(static_cast<std::uint32_t>(block));
      names(previous);
      names(next);
      if (player != nullptr && block >= 2) {
        WriteRecord(*player, block, tag, index, previous, next, bytes);
      }
    } else if (kind == 2) {
      int block = static_cast<int>(in.Take(2) % static_cast<std::uint32_t>(blocks));
      const int count = 1 + static_cast<int>(in.Take(1) % 16);
      const char* tag = Tag(in.Take(1));
      const std::uint32_t header = 2 + 2 * (in.Take(1) % 64);
      const std::uint32_t last = in.Take(2) % kBlockBytes;
      names(static_cast<std::uint32_t>(block));
      names(header);
      std::uint32_t previous = header;
      for (int i = 0; player != nullptr && i < count && block >= 2; ++i, --block) {
        const bool end = i == count - 1 || block - 1 < 2;
        WriteRecord(*player, block, tag, static_cast<std::uint32_t>(i), previous,
                    end ? layout::kNoNextBlock : static_cast<std::uint32_t>(block - 1),
                    end ? last : kBlockBytes);
        previous = static_cast<std::uint32_t>(block);
      }
    } else if (kind == 3) {
      const int info = 3 + 2 * static_cast<int>(in.Take(1) % 64);
      if (!in.Has(16)) break;
      const std::uint8_t* head = in.Bytes(16);
      std::uint8_t sizeBytes[4];
      Put16(sizeBytes, in.Take(2));
      Put16(sizeBytes + 2, in.Take(2));
      std::size_t nameBytes = in.Take(1);
      if (nameBytes > in.Left()) nameBytes = in.Left();
      const std::uint8_t* name = in.Bytes(nameBytes);
      if (info >= blocks) continue;
      names(static_cast<std::uint32_t>(info));
      names(Get16(head + layout::info::kHeaderBlock));
      names(Get16(head + layout::info::kInfoBlock));
      names(Get16(head + layout::info::kFirstBlock));
      if (player == nullptr) continue;
      for (int s = 0; s < player->sectorsPerBlock(); ++s) {
        std::memset(player->SectorSpare(info, s), 0, 16);
      }
      std::memcpy(player->SectorSpare(info, 0), head, 16);
      std::memcpy(player->SectorSpare(info, 1), sizeBytes, 4);
      for (std::size_t i = 0; i < nameBytes && 20 + i < 256; ++i) {
        player->SectorSpare(info, static_cast<int>((20 + i) / 16))[(20 + i) % 16] = name[i];
      }
    } else {
      const int header = 2 + 2 * static_cast<int>(in.Take(1) % 64);
      std::size_t words = in.Take(2);
      if (2 * words > in.Left()) words = in.Left() / 2;
      const std::uint8_t* list = in.Bytes(2 * words);
      if (header >= blocks) continue;
      names(static_cast<std::uint32_t>(header));
      for (std::size_t w = 0; w < words && 2 * w < kBlockBytes; ++w) names(Get16(list + 2 * w));
      if (player == nullptr) continue;
      for (int s = 0; s < player->sectorsPerBlock(); ++s) {
        std::memset(player->SectorData(header, s), 0, 512);
      }
      for (std::size_t i = 0; i < 2 * words && i < static_cast<std::size_t>(kBlockBytes); ++i) {
        player->SectorData(header, static_cast<int>(i / 512))[i % 512] = list[i];
      }
    }
  }
  return reach;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int declared = 1 + static_cast<int>(in.Take(2) % kMaxScanBlocks);
  const std::uint32_t flags = in.Take(1);
  const int blocks = Decode(in, declared, nullptr);
  sim::SimPlayer& player = fuzz::ReusedPlayer(blocks);
  Decode(in, declared, &player);

  fuzz::StepClock clock;
  static MPManDevice device;
  static RecoveryScan scan;
  device = MPManDevice{};
  device.Attach(&player, &clock);
  device.Reset();
  if (device.Setup(888) != 1) std::abort();
  device.SetGeometry(0);
  const bool read = device.RxDirectory() == 1;
  const ScanScope scope =
      (flags & 1) != 0 || !read ? ScanScope::kEveryBlock : ScanScope::kUnaccounted;
  if (scan.Scan(device, scope, nullptr) != 1 || scan.cancelled != 0 || scan.stoppedAt >= 0) {
    device.Release();
    return 0;
  }
  if (scope == ScanScope::kEveryBlock && read) scan.MatchLiveEntries(device);

  Check(scan.chainCount >= 0 && scan.chainCount <= kMaxBlocks, "the chain count");
  std::set<int> taken;
  int recovered = 0;
  for (int c = 0; c < scan.chainCount; ++c) {
    const RecoveredChain& chain = scan.chains[c];
    Check(chain.firstBlock >= 2 && chain.firstBlock < scan.totalBlocks && chain.firstBlock < blocks,
          "a chain's first block");
    Check(chain.headerBlock >= 2 && chain.headerBlock < 130 && chain.headerBlock % 2 == 0,
          "a chain's header block");
    Check(chain.blockCount >= 1, "an empty chain");
    std::vector<std::uint8_t> expected;
    int block = chain.firstBlock;
    int previous = chain.headerBlock;
    std::uint32_t bytes = 0;
    const std::uint8_t* first = player.SectorSpare(chain.firstBlock, 0);
    for (int i = 0; i < chain.blockCount; ++i) {
      Check(block >= 2 && block < blocks && taken.insert(block).second,
            "a chain's block outside the player or in two chains");
      Check(scope == ScanScope::kEveryBlock || device.blockMap[block] == layout::kFree,
            "a chain holds a block the directory lists");
      const std::uint8_t* spare = player.SectorSpare(block, 0);
      Check(std::memcmp(spare, first, 4) == 0 &&
                (std::memcmp(spare, "mp3", 4) == 0 || std::memcmp(spare, "ext", 4) == 0),
            "a chain's tags");
      Check(Get16(spare + 4) == static_cast<std::uint32_t>(i), "a chain's indexes");
      Check(Get16(spare + 6) == static_cast<std::uint32_t>(previous), "a chain's previous");
      Check(Get16(spare + 8) == static_cast<std::uint32_t>(block), "a record of another block");
      const std::uint32_t used = Get16(spare + 12);
      Check(used <= kBlockBytes && (i == chain.blockCount - 1 || used == kBlockBytes),
            "a chain's counts");
      bytes += used;
      for (std::uint32_t at = 0; at < used; ++at) {
        expected.push_back(player.SectorData(block, static_cast<int>(at / 512))[at % 512]);
      }
      previous = block;
      if (i + 1 < chain.blockCount) {
        Check(static_cast<int>(Get16(spare + 10)) == scan.nextInChain[block], "a chain's next");
        block = scan.nextInChain[block];
      } else if (chain.complete != 0) {
        Check(Get16(spare + 10) == layout::kNoNextBlock && used < kBlockBytes,
              "a complete chain's end");
      }
    }
    Check(static_cast<std::uint32_t>(chain.bytes) == bytes, "a chain's bytes");
    const RecoveredName* name = scan.NameOf(chain);
    Check(chain.named == 0 ||
              (name != nullptr && name->valid != 0 && name->firstBlock == chain.firstBlock),
          "a chain's name");

    if (chain.blockCount <= 4 && recovered < 2) {
      ++recovered;
      std::FILE* file = std::tmpfile();
      if (file == nullptr) continue;
      if (RecoverChain(device, scan, chain, file, nullptr) == 1) {
        std::vector<std::uint8_t> got(expected.size() + 1);
        std::rewind(file);
        const std::size_t n = std::fread(got.data(), 1, got.size(), file);
        got.resize(n);
        Check(got == expected, "a recovered chain's bytes");
      }
      std::fclose(file);
    }
  }
  device.Release();
  return 0;
}
