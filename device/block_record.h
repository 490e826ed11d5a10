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
// rewriting the chain: it is not compared; nor is next when skipNext (a list that ends before
// the file's last block, a fault told apart). Nor is the tag: a type taken from a torn map
// changes no byte read.
bool RecordFits(const MPManDevice& device, const std::uint8_t* spare, std::uint32_t index,
                std::int32_t previous, std::int32_t block, std::int32_t next, bool skipNext);

}  // namespace mpman
