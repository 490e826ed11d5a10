// The status of a failure the record stored (device/errors.h's code and text), for the
// session's own files: the kind follows from the code and from what the job was moving, so
// that no host has to tell them apart from the text.
#pragma once

#include <cstdint>

#include "device/mpman_device.h"
#include "player/status.h"

namespace mpman::player {

// What the failed operation had in hand: the player alone, a PC file it read, a PC file it
// wrote.
enum class RecordSide { kPlayer, kPcSource, kPcTarget };

StatusKind KindOfCode(std::int32_t code, RecordSide side);

// The record's code and text as a status of that kind (a code of 17, the cancel, is
// kCancelled).
Status StatusOfRecord(const MPManDevice& record, RecordSide side = RecordSide::kPlayer);

}  // namespace mpman::player
