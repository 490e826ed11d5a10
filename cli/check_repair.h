// What check --repair does and check's advice about it (device/directory_repair.h): the plan
// for the directory as read, its lines for the user, and the write that carries it out.
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"
#include "device/directory_check.h"
#include "device/directory_repair.h"
#include "player/player_session.h"

namespace mpman::cli {

// Reads the directory's lists once more on record and plans with the check's report. False
// with problem when the read fails.
bool PlanPlayerRepair(MPManDevice& record, const player::CheckReport& report, RepairPlan* plan,
                      std::string* problem);

// One line per step, "remove row 2 ('b.bin'): ..." (done: "removed ..."; else "would
// remove ..."). device holds the names of the rows as read.
std::vector<std::string> RepairLines(const RepairPlan& plan, const DeviceDirectory& device,
                                     bool done);

// Writes the plan through the player session (the directory read afresh must be the one
// planned on: the same rows, names, sizes and first blocks). The exit status; failures are
// told.
int CarryOutRepair(Session& session, const RepairPlan& plan, const DeviceDirectory& planned);

}  // namespace mpman::cli
