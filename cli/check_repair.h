// What check --repair does and check's advice about it (device/directory_repair.h): the lines
// for the user of the plan the session made (PlayerSession::PlanRepair), and the write that
// carries it out.
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"
#include "device/directory_check.h"
#include "device/directory_repair.h"
#include "player/player_session.h"

namespace mpman::cli {

// One line per step, "remove row 2 ('b.bin'): ..." (done: "removed ..."; else "would
// remove ..."). device holds the names of the rows as read; wholeFiles names the whole files
// the freed blocks hold (freed under --free-unlisted), empty when they hold none.
std::vector<std::string> RepairLines(const RepairPlan& plan, const DeviceDirectory& device,
                                     bool done, const std::string& wholeFiles = "");

// Writes the plan through the player session (the directory read afresh must be the one
// planned on: the same rows, names, sizes and first blocks). The exit status; failures are
// told.
int CarryOutRepair(Session& session, const RepairPlan& plan, const DeviceDirectory& planned);

}  // namespace mpman::cli
