/*
 * Turns fuzz input bytes into the flash of a simulated player, and such a flash back into input
 * bytes. DecodeBlockCount reads just the leading block count, so that a player of that size can be
 * had from MakePlayer or ReusedPlayer before DecodeOnto goes over the same bytes and fills it.
 * EncodeImage writes the fields in the order DecodeOnto takes them, high byte first, so a change
 * to the format has to be made on both sides. ReusedPlayer keeps its players in static variables
 * between calls, without a lock.
 */
#include "fuzz/image_input.h"

#include <cstring>
#include <map>
#include <string>

#include "device/layout.h"
#include "sim/sim_image.h"

namespace mpman::fuzz {
namespace {

// Bits of an entry's position byte: its info block's record names another first data block,
// or gives the other type.
constexpr std::uint32_t kTornInfoBit = 0x80;
// Both bits share the byte with the entry's index, so EncodeImage can only OR them in while the
// index stays below 0x40.
constexpr std::uint32_t kOtherTagBit = 0x40;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Has(std::size_t n) const { return size_ - pos_ >= n; }
  std::size_t left() const { return size_ - pos_; }
  // Past the end of the input the missing low bytes read as zero: with only 0x12 left, Take(2)
  // gives 0x1200.
  std::uint32_t Take(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | (pos_ < size_ ? data_[pos_++] : 0u);
    return v;
  }
  // Does not check n, so callers cut it to left() first. A pos_ beyond size_ would make the
  // unsigned subtraction in Has and left wrap to a huge count.
  const std::uint8_t* Bytes(std::size_t n) {
    const std::uint8_t* at = data_ + pos_;
    pos_ += n;
    return at;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Writes bytes into a block's data, from offset on, across its sectors.
void PutData(sim::SimPlayer& player, int block, std::size_t offset, const std::uint8_t* bytes,
             std::size_t count) {
  const std::size_t blockBytes = static_cast<std::size_t>(player.sectorsPerBlock()) * 512;
  // What would run past the block's end is dropped, so callers may pass a length straight from the
  // input.
  for (std::size_t i = 0; i < count && offset + i < blockBytes; ++i) {
    const std::size_t at = offset + i;
    player.SectorData(block, static_cast<int>(at / 512))[at % 512] = bytes[i];
  }
}

// Writes bytes into the spare areas of a block as one run (sector s holds offsets 16s on).
void PutSpare(sim::SimPlayer& player, int block, std::size_t offset, const std::uint8_t* bytes,
              std::size_t count) {
  const std::size_t spareBytes = static_cast<std::size_t>(player.sectorsPerBlock()) * 16;
  for (std::size_t i = 0; i < count && offset + i < spareBytes; ++i) {
    const std::size_t at = offset + i;
    // Offset 20 is byte 4 of sector 1, since 20 / 16 = 1 and 20 % 16 = 4.
    player.SectorSpare(block, static_cast<int>(at / 16))[at % 16] = bytes[i];
  }
}

std::uint8_t DataAt(sim::SimPlayer& player, int block, std::size_t at) {
  return player.SectorData(block, static_cast<int>(at / 512))[at % 512];
}
std::uint8_t SpareAt(sim::SimPlayer& player, int block, std::size_t at) {
  return player.SectorSpare(block, static_cast<int>(at / 16))[at % 16];
}

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::unique_ptr<sim::SimPlayer> MakePlayer(int blocks) {
  sim::SimOptions options;
  options.blocks = blocks;
  std::string error;
  return sim::SimPlayer::Create(options, &error);
}

// The cache owns the player. A later call may free it to make room, and one for the same block
// count formats it again, so the reference should not be held across calls.
sim::SimPlayer& ReusedPlayer(int blocks) {
  // Kept by block count up to a budget of flash bytes; past it, the player used least
  // recently goes before a new one is made. An input that makes a player thus frees about as
  // many allocations as it makes: libFuzzer reruns every input that allocates more than it
  // frees to look for a leak, which cost more than making the player did.
  constexpr std::size_t kBudgetBytes = std::size_t{320} << 20;
  struct Kept {
    std::unique_ptr<sim::SimPlayer> player;
    std::uint64_t used = 0;
  };
  static std::map<int, Kept> players;
  static std::size_t keptBytes = 0;
  static std::uint64_t clock = 0;
  const auto bytesOf = [](const sim::SimPlayer& p) {
    // A sector counts as 512 data bytes and 16 spare bytes.
    return static_cast<std::size_t>(p.blockCount()) *
           static_cast<std::size_t>(p.sectorsPerBlock()) * 528;
  };
  auto it = players.find(blocks);
  if (it == players.end()) {
    std::unique_ptr<sim::SimPlayer> made = MakePlayer(blocks);
    // The new player is not in the map yet, so it cannot be evicted here. The test for an empty
    // map ends the loop when one player alone exceeds the budget.
    while (!players.empty() && keptBytes + bytesOf(*made) > kBudgetBytes) {
      auto oldest = players.begin();
      for (auto p = players.begin(); p != players.end(); ++p) {
        if (p->second.used < oldest->second.used) oldest = p;
      }
      // Subtracted before the erase, which destroys the player whose size is needed.
      keptBytes -= bytesOf(*oldest->second.player);
      players.erase(oldest);
    }
    keptBytes += bytesOf(*made);
    it = players.emplace(blocks, Kept{std::move(made), 0}).first;
  } else {
    const std::vector<std::uint8_t> good(static_cast<std::size_t>(blocks), 0);
    // Clears away what the previous input left in the flash; otherwise a run would depend on the
    // inputs before it.
    sim::FormatFlash(it->second.player->SectorData(0, 0), blocks,
                     it->second.player->sectorsPerBlock(), good, 0);
  }
  it->second.used = ++clock;
  return *it->second.player;
}

ImageInput DecodeBlockCount(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  ImageInput input;
  // The count lies in 1 to kMaxFuzzBlocks, and an empty input gives 1. EncodeImage stores the
  // count less one to match.
  input.blocks = 1 + static_cast<int>(in.Take(2) % kMaxFuzzBlocks);
  return input;
}

void DecodeOnto(const std::uint8_t* data, std::size_t size, sim::SimPlayer& player,
                ImageInput* input) {
  Reader in(data, size);
  (void)in.Take(2);  // the block count, already used
  const std::uint32_t spareWord = in.Take(2);
  std::uint8_t* spare = player.SectorSpare(0, 0);
  spare[0] = static_cast<std::uint8_t>(spareWord >> 8);
  spare[1] = static_cast<std::uint8_t>(spareWord);
  std::size_t mapBytes = in.Take(2);
  if (mapBytes > in.left()) mapBytes = in.left();
  PutData(player, layout::kMapBlock, 0, in.Bytes(mapBytes), mapBytes);
  // An entry needs at least two bytes to start, so a single byte left over is the delete row.
  while (in.Has(2)) {
    const std::uint32_t position = in.Take(1);
    const int header = layout::kFirstDirectoryBlock + 2 * static_cast<int>(position % kMaxEntries);
    std::size_t words = in.Take(2);
    // A list cut short keeps whole words only; an odd last byte goes to the file size.
    if (2 * words > in.left()) words = in.left() / 2;
    const std::uint8_t* list = in.Bytes(2 * words);
    const std::uint32_t fileSize = in.Take(4);
    std::size_t nameBytes = in.Take(1);
    if (nameBytes > in.left()) nameBytes = in.left();
    const std::uint8_t* name = in.Bytes(nameBytes);
    // Tested only after the entry's bytes are consumed, so that the next entry is still read from
    // its own start.
    if (header + 1 >= player.blockCount()) continue;
    // A header block holds its list and zeros after it, an info block zeros and its record.
    for (int s = 0; s < player.sectorsPerBlock(); ++s) {
      std::memset(player.SectorData(header, s), 0, 512);
      std::memset(player.SectorData(header + 1, s), 0, 512);
      std::memset(player.SectorSpare(header + 1, s), 0, 16);
    }
    PutData(player, header, 0, list, 2 * words);
    const std::uint8_t sizeBytes[4] = {
        static_cast<std::uint8_t>(fileSize >> 24), static_cast<std::uint8_t>(fileSize >> 16),
        static_cast<std::uint8_t>(fileSize >> 8), static_cast<std::uint8_t>(fileSize)};
    PutSpare(player, header + 1, 16, sizeBytes, 4);
    PutSpare(player, header + 1, 20, name, nameBytes);
    // The record's sector 0: tag, block count, header, info and first data block, constants.
    const auto word = [&](std::size_t w) -> std::uint32_t {
      return w < words ? static_cast<std::uint32_t>(list[2 * w] << 8 | list[2 * w + 1]) : 0;
    };
    // The inequality works as an exclusive or: the tag follows the map's letter, and the bit flips
    // it. The map must already be written at this point.
    const bool mp3 = (DataAt(player, layout::kMapBlock, static_cast<std::size_t>(header)) ==
                      layout::kMp3Header) != ((position & kOtherTagBit) != 0);
    // Word 2 of the list is the first data block. With words 2 and 3 being 0x0010 and 0x000F, the
    // torn bit makes the record name 0x000F; a zero word 2 gives 0 whatever the bit.
    const std::uint32_t first = word(2) == 0 ? 0 : word((position & kTornInfoBit) != 0 ? 3 : 2);
    std::uint8_t head[16] = {};
    std::memcpy(head, layout::TagOf(mp3 ? 1 : 0), layout::kTagBytes);
    // An exact multiple counts one block more: 8191 bytes give 1, 8192 give 2. Only the low 16
    // bits reach the record.
    const std::uint32_t blocks = fileSize / 8192 + 1;
    const std::uint32_t fields[] = {blocks, static_cast<std::uint32_t>(header),
                                    static_cast<std::uint32_t>(header + 1), first};
    // The fields land at offsets 4, 6, 8 and 10; EncodeImage reads the last one back to detect a
    // torn record.
    for (std::size_t f = 0; f < 4; ++f) {
      head[4 + 2 * f] = static_cast<std::uint8_t>(fields[f] >> 8);
      head[5 + 2 * f] = static_cast<std::uint8_t>(fields[f]);
    }
    head[12] = head[14] = 0x01;
    PutSpare(player, header + 1, 0, head, sizeof head);
  }
  input->deleteRow = in.Has(1) ? static_cast<int>(in.Take(1)) : 0;
}

std::vector<std::uint8_t> EncodeImage(sim::SimPlayer& player, int deleteRow) {
  std::vector<std::uint8_t> out;
  Put(out, static_cast<std::uint32_t>(player.blockCount() - 1), 2);
  const std::uint8_t* spare = player.SectorSpare(0, 0);
  Put(out, static_cast<std::uint32_t>(spare[0] << 8 | spare[1]), 2);
  const std::size_t blockBytes = static_cast<std::size_t>(player.sectorsPerBlock()) * 512;
  std::size_t mapBytes = 0;
  while (mapBytes < blockBytes && DataAt(player, 0, mapBytes) != layout::kBeyondEnd) ++mapBytes;
  if (mapBytes < blockBytes) ++mapBytes;  // the 0xCC that ends the map
  Put(out, static_cast<std::uint32_t>(mapBytes), 2);
  for (std::size_t p = 0; p < mapBytes; ++p) out.push_back(DataAt(player, 0, p));
  for (int i = 0; i < kMaxEntries; ++i) {
    const int header = layout::kFirstDirectoryBlock + 2 * i;
    // An entry is written only if both its blocks lie within the map's bytes and the player.
    if (header + 1 >= static_cast<int>(mapBytes) || header + 1 >= player.blockCount()) break;
    const std::uint8_t letter = DataAt(player, 0, static_cast<std::size_t>(header));
    if (letter != layout::kMp3Header && letter != layout::kOtherHeader) break;
    std::size_t words = 0;
    // The list ends at the first word with both bytes zero; 0x0100 does not end it.
    while (2 * words + 1 < blockBytes &&
           (DataAt(player, header, 2 * words) | DataAt(player, header, 2 * words + 1)) != 0) {
      ++words;
    }
    // The bits of a record's sector 0 that is not the writer's for this list.
    const auto listWord = [&](std::size_t w) -> std::uint32_t {
      return w < words ? static_cast<std::uint32_t>(DataAt(player, header, 2 * w) << 8 |
                                                    DataAt(player, header, 2 * w + 1))
                       : 0;
    };
    const std::uint32_t named = static_cast<std::uint32_t>(SpareAt(player, header + 1, 10) << 8 |
                                                           SpareAt(player, header + 1, 11));
    // Only the fact of a mismatch is kept, not the block named: DecodeOnto puts word 3 in its
    // place. A zero word 2 is not marked, as the bit has no effect there.
    const bool torn = listWord(2) != 0 && named != listWord(2);
    const bool mp3Tag = SpareAt(player, header + 1, 0) == 'm';
    const bool otherTag = mp3Tag != (letter == layout::kMp3Header);
    out.push_back(
        static_cast<std::uint8_t>(i | (torn ? kTornInfoBit : 0) | (otherTag ? kOtherTagBit : 0)));
    Put(out, static_cast<std::uint32_t>(words + 1), 2);  // the end word too
    for (std::size_t w = 0; w < 2 * (words + 1) && w < blockBytes; ++w) {
      out.push_back(DataAt(player, header, w));
    }
    for (std::size_t b = 16; b < 20; ++b) out.push_back(SpareAt(player, header + 1, b));
    // The limit of 235 keeps the length within its one byte and the last offset read at 254,
    // inside the 256 spare bytes of a 16-sector block.
    std::size_t nameBytes = 0;
    while (nameBytes < 235 && SpareAt(player, header + 1, 20 + nameBytes) != 0) ++nameBytes;
    out.push_back(static_cast<std::uint8_t>(nameBytes));
    for (std::size_t b = 0; b < nameBytes; ++b) out.push_back(SpareAt(player, header + 1, 20 + b));
  }
  // Has to stay the last and only byte after the entries, or DecodeOnto would take it for the
  // start of another one. Only the row's low 8 bits are kept.
  out.push_back(static_cast<std::uint8_t>(deleteRow));
  return out;
}

}  // namespace mpman::fuzz
