// check --repair's words: one line for each step of the plan (player/directory_repair_job.h),
// and the write that carries it out.
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"
#include "player/directory_repair_job.h"

namespace mpman::cli {

// One line per step, "removed row 2 'b.bin': ..." when done, else "would remove ...". The rows
// are named as the directory the plan was made from holds them.
std::vector<std::string> RepairLines(const player::RepairJob& repair, bool freePartial, bool done);

// What the written directory still lacks to be sound, in one line (without "mpman: "), with
// the way on; empty when it is sound.
std::string RepairLeft(const player::RepairJob& repair, bool freePartial);

// Writes the plan through the player session, on the directory read afresh (it must be the one
// planned on). The exit status; failures are told.
int CarryOutRepair(Session& session, const player::RepairJob& repair, bool freePartial);

}  // namespace mpman::cli
