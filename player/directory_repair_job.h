// The repair of a directory that is not sound (mpman check --repair, for every host): its plan
// and its write. The rule is device/directory_repair.h's: every whole file is listed once, what
// is torn goes, nothing whole is freed; here it is read from the player and written back.
//
//   player::RepairJob repair;
//   player::Result planned = session.PlanRepair(&repair, job);  // reads, writes nothing
//   ... tell repair.plan ...
//   player::Result written = session.Repair(repair, freePartial);
#pragma once

#include <memory>

#include "device/directory_repair.h"
#include "device/recovery_scan.h"
#include "player/player_session.h"
#include "player/stored_directory.h"

namespace mpman::player {

// The plan (device/directory_repair.h holds the rules): the rows it lists (rows[0 ..
// rowCount), each with where its name comes from), the rows it drops and why, and the runs of
// blocks it frees, keeps for recover or marks used.
using ::mpman::BlockRun;
using ::mpman::RepairDrop;
using ::mpman::RepairDropReason;
using enum ::mpman::RepairDropReason;
using ::mpman::RepairedRow;
using ::mpman::RepairNameSource;
using enum ::mpman::RepairNameSource;
using ::mpman::RepairPlan;

struct RepairJob {
  RepairPlan plan;
  // What the plan was made from: the directory as read (its rows named as they were), block
  // 0's map, and the records of every block.
  std::unique_ptr<DeviceDirectory> read;
  std::unique_ptr<std::uint8_t[]> map;  // block 0's map as read
  std::unique_ptr<RecoveryScan> scan;
};

// PlayerSession::PlanRepair(&repair, job) makes the plan.

// Whether the session's directory, read afresh, is the one the plan was made from: the same
// rows (names, sizes, first blocks).
bool SameDirectory(const DeviceDirectory& read, const DeviceDirectory& now);

// PlayerSession::Repair(repair, freePartial) writes the plan.

}  // namespace mpman::player
