// The room a player still has, as the command line names it: the session's own figures
// (player/room.h).
#pragma once

#include "player/room.h"

namespace mpman::host {

using PlayerRoom = player::Room;
using player::BlocksForFile;
using player::CheckFit;
using player::FitVerdict;
using player::FreeDataBlocks;
using player::RoomOf;
using player::StorableBlocks;
using player::StorableBytes;

}  // namespace mpman::host
