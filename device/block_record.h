// Whether a listed data block is the one the upload wrote for its place in an entry's list.
//
// Every data block carries its own record in sector 0's spare area (layout::DataBlockSpare).
// A list word that points elsewhere (a hand-edited or damaged directory, a cross-link whose
// other row was deleted) reads another file's block, or one no file holds, whose record says
// so. The download (transfer/) and the directory check hold each block they read against the
// same rule, so that a row the check calls sound is a row the download delivers.
#pragma once

#include <cstdint>

#include "device/mpman_device.h"

namespace mpman {

// Whether block, read as the entry's index-th listed block after previous and before next (0
// after the last), carries in spare (sector 0's 16 spare bytes) the record the upload wrote
// for that place. Blocks are without blockOffset. The first block's previous is the header
// block of the position it was uploaded to, which a delete or a reorder changes without
// rewriting the chain: it must name a header block, of any position. Next and the bytes are
// not compared when skipNext (a list that ends before the file's last block, a fault told
// apart). bytes is what the entry's size puts in this block (BytesInBlock): a size that
// disagrees with the file's last block would otherwise cut the copy short or pad it with bytes
// the file never had, and the empty block after a file that fills its last block exactly holds
// 0 (an order cut short leaves another file's last block there); below 0 (an impossible size,
// a fault told apart) it is not compared. Nor is the tag: a type taken from a torn map changes
// no byte read.
bool RecordFits(const MPManDevice& device, const std::uint8_t* spare, std::uint32_t index,
                std::int32_t previous, std::int32_t block, std::int32_t next, std::int32_t bytes,
                bool skipNext);

// The file bytes the entry's size puts in its index-th block: a whole block but in its last,
// which holds the rest (a whole block when the size is a multiple of the block size), and 0 in
// a block after its last (the empty block the upload writes after such a size); below 0 for
// some negative sizes.
std::int32_t BytesInBlock(const MPManDevice& device, const DirEntry& entry, std::int32_t index);

// Of an entry read from the player, the listed blocks whose records a reading holds against
// its size: all it lists when the count fits the size (the empty block after a size that fills
// its last block exactly included), else as many as the size takes and are listed.
std::int32_t RecordsToRead(const MPManDevice& device, const DirEntry& entry);

}  // namespace mpman
