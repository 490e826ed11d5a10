// The repair of a directory that is not sound (mpman check --repair, for every host): its plan
// and its write. The rule is device/directory_repair.h's: every whole file is listed once, what
// is torn goes, nothing whole is freed; here it is read from the player and written back.
//
//   player::RepairJob repair;
//   player::Result planned = player::PlanRepair(session, &repair, job);  // reads, writes nothing
//   ... tell repair.plan ...
//   player::Result written = session.Repair(repair, freePartial);
#pragma once

#include <memory>

#include "device/directory_repair.h"
#include "device/recovery_scan.h"
#include "player/player_session.h"

namespace mpman::player {

struct RepairJob {
  RepairPlan plan;
  // What the plan was made from: the directory as read (its rows named as they were), block
  // 0's map, and the records of every block.
  std::unique_ptr<DeviceDirectory> read;
  std::unique_ptr<std::uint8_t[]> map;  // block 0's map as read
  std::unique_ptr<RecoveryScan> scan;
};

// Reads the directory again with block 0's map, then sector 0 of every block (a scan as mpman
// recover --all's, reported to job as a scan's blocks and cancelled by it) and the info block of
// every row's position, and plans. Writes nothing. kCancelled when cancelled; kFailed when a
// read fails, and when the player stopped answering midway (code 7): no plan is made blind.
Result PlanRepair(PlayerSession& session, RepairJob* repair, const Job& job);

// Whether the session's directory, read afresh, is the one the plan was made from: the same
// rows (names, sizes, first blocks).
bool SameDirectory(const DeviceDirectory& read, const MPManDevice& now);

// PlayerSession::Repair(repair, freePartial) writes the plan.

}  // namespace mpman::player
