// The input format of the image fuzz target: a compact description of the parts of a player
// image that the directory reader interprets, so that the fuzzer's bytes go where they matter.
//
//   u16 blocks            block count of the player, 1 to kMaxFuzzBlocks (taken modulo)
//   u16 spare word        block 0's spare word
//   u16 L, L bytes        block 0's data from byte 0: the map and the entry markers; the rest
//                         of the map is 0xFF below the block count and 0xCC above
//   then, until the input ends, entries:
//   u8  position i        header block 2 + 2i, info block 3 + 2i (skipped when off the player),
//                         i its low six bits; the info block's own record (its sector 0) is
//                         the writer's for this list, but with bit 7 it names the list's second
//                         data word as its first data block (a list and an info block of two
//                         files, as a torn write leaves them), and with bit 6 its tag gives
//                         the other type than the map's letter at the header block
//   u16 W, W words        the header block's list, big-endian, from word 0
//   u32 size, u8 N, N bytes   the info record's size and name
// The last byte of the input, when one is left over, picks the row the target deletes. All
// numbers are big-endian. EncodeImage writes the same format from a player's flash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_player.h"

namespace mpman::fuzz {

inline constexpr int kMaxFuzzBlocks = 256;

struct ImageInput {
  int blocks = 0;
  int deleteRow = 0;
};

// Reads the description and writes it onto a freshly formatted player of its block count,
// made by the caller with MakePlayer.
ImageInput DecodeBlockCount(const std::uint8_t* data, std::size_t size);
void DecodeOnto(const std::uint8_t* data, std::size_t size, sim::SimPlayer& player,
                ImageInput* input);

// A formatted, in-memory player of that many blocks.
std::unique_ptr<sim::SimPlayer> MakePlayer(int blocks);
// The same, but one kept from an earlier call with that block count and formatted again,
// so that a fuzz run does not allocate megabytes of flash for every input.
sim::SimPlayer& ReusedPlayer(int blocks);

// The description of a player's flash: block 0 up to its first 0xCC, every entry that a
// marker names with its list up to the end word, its size and its name.
std::vector<std::uint8_t> EncodeImage(sim::SimPlayer& player, int deleteRow);

}  // namespace mpman::fuzz
