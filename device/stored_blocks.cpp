// StoredBlocks: what the player's block 0 and header and info blocks hold, kept so that a
// directory write can leave alone block 0 when its bytes stay and the blocks of entries that
// neither moved nor changed.
//
// Block 0 is known whole: the read takes the spare bytes of all its sectors, which cross the
// wire in any case.
// The read knows the list words it read and the size and name it took from the info block;
// the bytes it does not read (an info block's sector 0 and data, a header block past its
// list's end, the spare areas) are taken to be what this library's writer puts there. A
// position whose words do not all fit is not known, and is written.
#include <cstring>

#include "device/layout.h"
#include "device/mpman_device.h"

namespace mpman {

namespace {

using layout::GetBig16;
using layout::kWordBytes;

}  // namespace

void StoredBlocks::BeginList(std::int32_t position) {
  StoredPosition& p = positions[position];
  p.known = 0;
  p.wordsAt = wordsUsed;
  p.wordCount = 0;
}

void StoredBlocks::AddListWord(std::int32_t position, std::uint16_t word) {
  StoredPosition& p = positions[position];
  if (p.wordCount < 0) return;
  if (wordsUsed >= kStoredListWords) {
    p.wordCount = -1;
    return;
  }
  words[wordsUsed++] = word;
  ++p.wordCount;
}

void StoredBlocks::SetRecord(std::int32_t position, const std::uint8_t* record) {
  StoredPosition& p = positions[position];
  if (record == nullptr) {
    p.wordCount = -1;
    return;
  }
  std::memcpy(p.record, record, sizeof p.record);
}

void StoredBlocks::Know(std::int32_t entryCount) {
  mapKnown = mapRead;
  for (std::int32_t i = 0; i < entryCount && i < kMaxEntries; ++i) {
    positions[i].known = positions[i].wordCount >= 0 ? 1 : 0;
  }
}

void StoredBlocks::SetMap(const std::uint8_t* data, std::int32_t blockSize,
                          const std::uint8_t* spares, std::int32_t spareBytes) {
  std::memcpy(map, data, static_cast<std::size_t>(blockSize));
  std::memcpy(mapSpares, spares, static_cast<std::size_t>(spareBytes));
  mapRead = 1;
}

bool StoredBlocks::HoldsMap(const std::uint8_t* data, std::int32_t blockSize,
                            const std::uint8_t* spares, std::int32_t spareBytes) const {
  return mapKnown != 0 && std::memcmp(map, data, static_cast<std::size_t>(blockSize)) == 0 &&
         std::memcmp(mapSpares, spares, static_cast<std::size_t>(spareBytes)) == 0;
}

bool StoredBlocks::HoldsHeader(std::int32_t position, const std::uint8_t* data,
                               std::int32_t blockSize) const {
  const StoredPosition& p = positions[position];
  if (p.known == 0) return false;
  const std::int32_t count = blockSize / kWordBytes;
  if (p.wordCount > count) return false;
  for (std::int32_t w = 0; w < p.wordCount; ++w) {
    if (GetBig16(data + kWordBytes * w) != words[p.wordsAt + w]) return false;
  }
  for (std::int32_t at = kWordBytes * p.wordCount; at < blockSize; ++at) {
    if (data[at] != 0) return false;
  }
  return true;
}

bool StoredBlocks::HoldsRecord(std::int32_t position, const std::uint8_t* record) const {
  const StoredPosition& p = positions[position];
  return p.known != 0 && std::memcmp(p.record, record, sizeof p.record) == 0;
}

void StoredBlocks::Remember(std::int32_t position, const std::uint8_t* header,
                            std::int32_t blockSize, const std::uint8_t* record) {
  // Up to the last word that is not zero: the rest of the block is zero.
  std::int32_t count = blockSize / kWordBytes;
  while (count > 0 && GetBig16(header + kWordBytes * (count - 1)) == 0) --count;
  BeginList(position);
  for (std::int32_t w = 0; w < count; ++w) {
    AddListWord(position, static_cast<std::uint16_t>(GetBig16(header + kWordBytes * w)));
  }
  SetRecord(position, record);
  positions[position].known = positions[position].wordCount >= 0 ? 1 : 0;
}

}  // namespace mpman
