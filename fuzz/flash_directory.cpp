/*
 * Parses a player's directory out of the simulated flash, judges its rows, and writes or checks
 * the 16-byte records in the spare bytes of data blocks. ReadFlash comes first; its FlashDirectory
 * is a copy, so later changes to the flash do not show in it. Row k is tied to header block 2 + 2k
 * and info block 3 + 2k throughout. PlainFault and InfoRecordFits work on that copy alone, while
 * ListedBytes and RecordsFitList go back to the player for the blocks the copy lists.
 * WriteUploadRecords and RecordsFitList share one record layout and must change together.
 */
#include "fuzz/flash_directory.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace mpman::fuzz {
namespace {

// Both the number of map bytes read from block 0 and the bound that every listed block number must
// stay below.
constexpr int kBlockTable = 8192;
constexpr int kRows = 64;

// Stores the low 16 bits, high byte first; anything above them is dropped.
void PutWord(std::uint8_t* at, int value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

// The bytes an upload of size bytes records in its index-th block: whole blocks, the rest in
// the last (a whole one for a multiple of the block), 0 in a block listed past the size.
int BytesOfPlace(std::int32_t size, std::size_t index) {
  if (size < 0) return 8192;
  // Rounds up: 8193 bytes give 2 blocks, holding 8192 and 1 bytes, and index 2 gets 0. Size 0
  // gives no blocks, so even index 0 gets 0.
  const std::size_t count = (static_cast<std::size_t>(size) + 8191) / 8192;
  if (index + 1 < count) return 8192;
  if (index + 1 == count) return size % 8192 != 0 ? size % 8192 : 8192;
  return 0;
}

}  // namespace

void PutUploadRecord(std::uint8_t* spare, const FlashEntry& e, std::size_t k, std::size_t i,
                     int bytes) {
  // Type, then big-endian words: index, previous, current, next, bytes, 0.
  std::memset(spare, 0, 16);
  // Four bytes are copied so that the terminating NUL belongs to the type; RecordsFitList compares
  // all four.
  std::memcpy(spare, e.header == 'M' ? "mp3" : "ext", 4);
  PutWord(spare + 4, static_cast<int>(i & 0xFFFF));
  // The first block has no predecessor in the list, so it points back to its row's header block:
  // row 3 gives block 8.
  PutWord(spare + 6, i == 0 ? static_cast<int>(2 + 2 * k) : e.data[i - 1]);
  PutWord(spare + 8, e.data[i]);
  PutWord(spare + 10, i + 1 < e.data.size() ? e.data[i + 1] : 0xFFFF);
  PutWord(spare + 12, bytes);
}

void WriteUploadRecords(sim::SimPlayer& player, const FlashDirectory& flash, int longer) {
  // The start offset below is at most 255 and a sector takes 512 bytes, so 768 bytes cover every
  // copy.
  static const std::vector<std::uint8_t> ramp = [] {
    std::vector<std::uint8_t> r(256 + 512);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i);
    return r;
  }();
  std::vector<bool> written(static_cast<std::size_t>(player.blockCount()), false);
  for (std::size_t k = 0; k < flash.entries.size(); ++k) {
    const FlashEntry& e = flash.entries[k];
    for (std::size_t i = 0; i < e.data.size(); ++i) {
      const int b = e.data[i];
      // Blocks under 130 (2 + 2 * 64) can be header or info blocks of some row and must not be
      // overwritten. The written flag lets the first row that lists a block keep it.
      if (b < 130 || b >= player.blockCount() || written[static_cast<std::size_t>(b)]) continue;
      written[static_cast<std::size_t>(b)] = true;
      for (int sector = 0; sector < player.sectorsPerBlock(); ++sector) {
        std::memcpy(player.SectorData(b, sector), ramp.data() + (b * 7 + sector * 3) % 256, 512);
      }
      // The upper limit keeps e.size + 8191 within 32 bits. A size of 10000 then records 8192,
      // 8192 and 1807 bytes instead of 8192, 1808 and 0.
      const bool more = static_cast<int>(k) == longer && e.size >= 0 && e.size <= 0x7FFFDFFF;
      PutUploadRecord(player.SectorSpare(b, 0), e, k, i,
                      BytesOfPlace(more ? e.size + 8191 : e.size, i));
    }
  }
}

FlashDirectory ReadFlash(sim::SimPlayer& player) {
  FlashDirectory d;
  // Sector by sector rather than byte by byte: the map is read for every input.
  d.map.assign(kBlockTable + 1, 0xCC);
  // When block 0 holds fewer than 8192 bytes, the rest of the map keeps its 0xCC fill, which the
  // search below takes as the end of the medium.
  for (int s = 0; s < player.sectorsPerBlock() && 512 * s < kBlockTable; ++s) {
    std::memcpy(d.map.data() + 512 * s, player.SectorData(0, s), 512);
  }
  // The first 0xCC byte ends the medium, and its offset is the number of blocks.
  const void* end = std::memchr(d.map.data(), 0xCC, kBlockTable);
  d.totalBlocks = end != nullptr
                      ? static_cast<int>(static_cast<const std::uint8_t*>(end) - d.map.data())
                      : kBlockTable;
  // Only even offsets are tried. Rows are numbered in the order their markers are found, so a gap
  // between markers makes markerAt differ from 2 + 2k, which PlainFault reports.
  for (int p = 0; p < d.totalBlocks && static_cast<int>(d.entries.size()) < kRows; p += 2) {
    const std::uint8_t a = d.map[static_cast<std::size_t>(p)];
    const std::uint8_t b = d.map[static_cast<std::size_t>(p) + 1];
    if ((a == 'M' && b == 'm') || (a == 'E' && b == 'e')) {
      FlashEntry e;
      e.markerAt = p;
      e.header = a;
      e.info = b;
      d.entries.push_back(e);
    }
  }
  for (std::size_t k = 0; k < d.entries.size(); ++k) {
    FlashEntry& e = d.entries[k];
    const int h = 2 + 2 * static_cast<int>(k);
    if (h + 1 >= player.blockCount()) {
      // The simulator answers for blocks it does not have as erased flash: words 0xFFFF.
      d.readable = false;
      d.listsRead = false;
      continue;
    }
    bool ended = false;
    // The list may run over several sectors; a zero word ends it, otherwise the end of the header
    // block does.
    for (int s = 0; s < player.sectorsPerBlock() && !ended; ++s) {
      const std::uint8_t* at = player.SectorData(h, s);
      for (int i = 0; i < 256; ++i) {
        const int v = at[2 * i] << 8 | at[2 * i + 1];
        if (v == 0) {
          ended = true;
          break;
        }
        // An out-of-range word clears readable but is still stored, so users of the list have to
        // check block numbers against the player themselves.
        if (v >= kBlockTable) d.readable = false;
        (s == 0 && i < 2 ? e.head : e.data).push_back(v);
      }
    }
    e.ownHead = e.head.size() == 2 && e.head[0] == h && e.head[1] == h + 1;
    // Bytes 6 to 11 are the previous, current and next words of the layout in PutUploadRecord,
    // here naming header, info block and first data block.
    const std::uint8_t* head = player.SectorSpare(h + 1, 0);
    e.infoHeader = head[6] << 8 | head[7];
    e.infoInfo = head[8] << 8 | head[9];
    e.infoFirst = head[10] << 8 | head[11];
    const std::uint8_t* spare = player.SectorSpare(h + 1, 1);
    // Assembled unsigned so that a set top bit does not overflow the shift; such a size comes out
    // negative, which the other functions treat as impossible.
    e.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(spare[0]) << 24 |
                                       static_cast<std::uint32_t>(spare[1]) << 16 |
                                       static_cast<std::uint32_t>(spare[2]) << 8 | spare[3]);
  }
  return d;
}

// Returns the first fault met, so the order of the tests decides which one is named when a row has
// several.
std::string PlainFault(const FlashDirectory& d, int k) {
  const FlashEntry& e = d.entries[static_cast<std::size_t>(k)];
  const int rows = static_cast<int>(d.entries.size());
  if (e.markerAt != 2 + 2 * k) return "marker away from its header block";
  if (!e.ownHead) return "words 0 and 1 not its own";
  std::set<int> seen;
  for (int b : e.data) {
    if (!seen.insert(b).second) return "a block listed twice";
    if (b >= d.totalBlocks) return "a block past the medium";
    // With 3 rows in use, blocks 0 to 7 are taken, so 8 is the lowest data block accepted.
    if (b < 2 + 2 * rows) return "a block on block 0, 1 or the directory blocks in use";
  }
  // Every other row is compared, earlier and later, so both rows that share a block are reported.
  for (int j = 0; j < rows; ++j) {
    if (j == k) continue;
    for (int b : d.entries[static_cast<std::size_t>(j)].data) {
      if (seen.count(b) != 0) return "a block another row lists";
    }
  }
  return "";
}

bool InfoRecordFits(const FlashEntry& entry, int k) {
  const int first = entry.data.empty() ? 0 : entry.data.front();
  return entry.infoHeader == 2 + 2 * k && entry.infoInfo == 3 + 2 * k && entry.infoFirst == first;
}

std::vector<std::uint8_t> ListedBytes(sim::SimPlayer& player, const FlashEntry& entry) {
  const int blockSize = player.sectorsPerBlock() * 512;
  std::vector<std::uint8_t> bytes;
  if (entry.size < 0) return bytes;
  // Rounds up without adding to the size first, which could overflow near the 32-bit maximum.
  const int blocks = entry.size / blockSize + (entry.size % blockSize != 0 ? 1 : 0);
  // A list shorter than the size needs yields fewer bytes than entry.size.
  for (int i = 0; i < blocks && i < static_cast<int>(entry.data.size()); ++i) {
    const int block = entry.data[static_cast<std::size_t>(i)];
    const bool last = i == blocks - 1;
    // With 8192-byte blocks, a size of 20000 takes 3 blocks and 3616 bytes of the last.
    const int count = last && entry.size % blockSize != 0 ? entry.size % blockSize : blockSize;
    for (int at = 0; at < count; ++at) {
      bytes.push_back(block < player.blockCount() ? player.SectorData(block, at / 512)[at % 512]
                                                  : 0xFF);
    }
  }
  return bytes;
}

bool RecordsFitList(sim::SimPlayer& player, const FlashEntry& entry, int blocks) {
  const int blockSize = player.sectorsPerBlock() * 512;
  const int listed = static_cast<int>(entry.data.size());
  // Spare bytes: type (4), then big-endian words: index, previous, current, next, bytes, 0.
  const auto word = [](const std::uint8_t* at) { return at[0] << 8 | at[1]; };
  for (int i = 0; i < blocks && i < listed; ++i) {
    const int block = entry.data[static_cast<std::size_t>(i)];
    if (block >= player.blockCount()) return true;  // its read fails first
    const std::uint8_t* spare = player.SectorSpare(block, 0);
    const bool knownType = std::memcmp(spare, "mp3", 4) == 0 || std::memcmp(spare, "ext", 4) == 0;
    if (!knownType || word(spare + 14) != 0 || word(spare + 12) > blockSize) return false;
    if (word(spare + 4) != (i & 0xFFFF) || word(spare + 8) != block) return false;
    if (i > 0 && word(spare + 6) != entry.data[static_cast<std::size_t>(i - 1)]) return false;
    const int back = word(spare + 6);
    // Any even block from 2 to 128 passes, not just this row's own header block.
    if (i == 0 && (back < 2 || back >= 2 + 2 * kRows || back % 2 != 0)) return false;
    // True at the last listed block when the file needs more: with 2 listed of 3 blocks, place 1
    // skips the next and byte-count tests.
    const bool endsEarly = i + 1 >= listed && i != blocks - 1;
    const int next = i + 1 < listed ? entry.data[static_cast<std::size_t>(i + 1)] : 0xFFFF;
    if (!endsEarly && word(spare + 10) != next) return false;
    // The bytes the size puts in this block: the rest in its last, else a whole block (an
    // impossible size: not compared).
    const int rest = static_cast<int>(entry.size % blockSize);
    const int bytes = i == blocks - 1 && rest != 0 ? rest : blockSize;
    if (!endsEarly && entry.size >= 0 && word(spare + 12) != bytes) return false;
  }
  // The empty block after a size that fills its blocks exactly.
  if (entry.size >= 0 && entry.size % blockSize == 0 && listed == blocks + 1) {
    const int block = entry.data[static_cast<std::size_t>(blocks)];
    if (block >= player.blockCount()) return true;
    const std::uint8_t* spare = player.SectorSpare(block, 0);
    const bool knownType = std::memcmp(spare, "mp3", 4) == 0 || std::memcmp(spare, "ext", 4) == 0;
    const int previous = blocks > 0 ? entry.data[static_cast<std::size_t>(blocks - 1)] : -1;
    const int back = word(spare + 6);
    const bool backFits =
        blocks > 0 ? back == previous : back >= 2 && back < 2 + 2 * kRows && back % 2 == 0;
    if (!knownType || word(spare + 14) != 0 || word(spare + 4) != (blocks & 0xFFFF) || !backFits ||
        word(spare + 8) != block || word(spare + 10) != 0xFFFF || word(spare + 12) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace mpman::fuzz
